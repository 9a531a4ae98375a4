// corvadock-upgrader: the desktop window over the upgrade engine.
#include <QApplication>
#include <QSettings>

#include "engine/messages.h"
#include "platform/wall_clock.h"
#include "ui/engine_host.h"
#include "ui/log_file.h"
#include "ui/log_window.h"
#include "ui/main_window.h"
#include "ui/qt_desktop.h"

int main(int argc, char** argv) {
  using namespace corva;
  using namespace corva::ui;

  QApplication app(argc, argv);
  // The settings file the engine writes its COMPORT section to as well.
  QCoreApplication::setOrganizationName(QStringLiteral("ULVO"));
  QCoreApplication::setApplicationName(QStringLiteral("CorvaDockUpgrader"));
  QGuiApplication::setDesktopFileName(QStringLiteral("corvadock-upgrader"));
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings settings;

  // Declared before the engine, so they outlive the engine thread that writes to them.
  const std::string logFolder = LogFile::DefaultFolder();
  std::unique_ptr<LogFile> logFile = LogFile::Create(logFolder, platform::SystemWallClock().Now());
  LogWindow logWindow;
  QtDesktop desktop(QString::fromStdString(logFolder));
  MainWindow window(settings, desktop);

  EngineHost engine(window, settings.fileName().toStdString());
  logWindow.SetExitHandler([&engine] { engine.Post(WM_USER_LOG_WINDOW, 0, LOG_WINDOW_HIDE); });
  LogFile* file = logFile.get();
  engine.Start([&logWindow, file](const LogLine& line) {
    if (file) file->Write(line);
    logWindow.Enqueue(line);
  });
  window.AttachEngine(&engine);
  QObject::connect(&window, &MainWindow::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);

  window.show();
  return app.exec();
}
