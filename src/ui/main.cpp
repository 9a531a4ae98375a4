// corvadock-upgrader: the desktop window over the upgrade engine.
#include <QApplication>
#include <QFile>

#include "engine/messages.h"
#include "platform/settings.h"
#include "platform/wall_clock.h"
#include "ui/command_line.h"
#include "ui/engine_host.h"
#include "ui_common/log_file.h"
#include "ui/log_window.h"
#include "ui/main_window.h"
#include "ui/qt_desktop.h"

int main(int argc, char** argv) {
  using namespace corva;
  using namespace corva::ui;

  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("ULVO"));
  QCoreApplication::setApplicationName(QStringLiteral("CorvaDockUpgrader"));
  QCoreApplication::setApplicationVersion(QString::fromUtf8(kProductVersion));
  QGuiApplication::setDesktopFileName(QStringLiteral("corvadock-upgrader"));
  // Exits here for --help and --version.
  const std::optional<QString> file = ParseCommandLine(app.arguments());

  // The one settings file of the window and the command line; the engine writes its COMPORT
  // section there.
  const std::unique_ptr<platform::Settings> settings = platform::CreateUserSettings();
  // Declared before the engine, so they outlive the engine thread that writes to them.
  const std::string logFolder = LogFile::DefaultFolder();
  std::unique_ptr<LogFile> logFile = LogFile::Create(logFolder, platform::SystemWallClock().Now());
  LogWindow logWindow;
  QtDesktop desktop(QString::fromStdString(logFolder));
  MainWindow window(*settings, desktop);
  if (file) window.SetFilePath(*file);

  EngineHost engine(window, *settings);
  logWindow.SetExitHandler([&engine] { engine.Post(WM_USER_LOG_WINDOW, 0, LOG_WINDOW_HIDE); });
  LogFile* log = logFile.get();
  engine.Start([&logWindow, log](const LogLine& line) {
    if (log) log->Write(line);
    logWindow.Enqueue(line);
  });
  window.AttachEngine(&engine);
  // "Copy log": the whole log of this start of the program, as its file holds it (the log
  // window keeps only the latest lines).
  window.SetLog(
      [&logWindow, log] {
        if (log) {
          QFile file(QString::fromStdString(log->path()));
          if (file.open(QIODevice::ReadOnly)) return QString::fromUtf8(file.readAll());
        }
        logWindow.Flush();
        return logWindow.Text();
      },
      QString::fromStdString(logFolder));
  QObject::connect(&window, &MainWindow::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);

  window.show();
  return app.exec();
}
