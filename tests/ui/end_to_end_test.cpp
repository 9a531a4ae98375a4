// The window with its real engine thread: against the device simulator in a port folder, Start
// pressed with the mouse, ending with "Upgrade has been completed!". Skipped while the simulator
// or a firmware package is not at hand. With CORVA_SCREENSHOT_DIR set, the idle window, the
// download and the final box are saved there (run under Xvfb for docs/).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "ui/engine_host.h"
#include "ui/log_window.h"
#include "ui/main_window.h"
#include "ui/qt_desktop.h"
#include "screenshot.h"
#include "ui_fakes.h"

namespace corva::ui {
namespace {

const QString kBinDir = QStringLiteral(CORVA_BIN_DIR);

// How the simulator is started on a port folder, and how the package it accepts is made.
QStringList SimulatorArgs(const QString& portFolder) { return {QStringLiteral("--port-dir"), portFolder}; }
// "sample" writes a Meridox package (module, bootloader, stack) as meridox.cbz into the folder.
QStringList PackArgs(const QString& folder) { return {QStringLiteral("sample"), folder}; }

QString ScreenshotDir() { return qEnvironmentVariable("CORVA_SCREENSHOT_DIR"); }

void Save(QWidget& window, const char* name) {
  const QString dir = ScreenshotDir();
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  ASSERT_TRUE(test::GrabWithBoxes(window).save(dir + QChar('/') + QString::fromUtf8(name)));
}

// Answers every question with Yes; shows the OK boxes for real when screenshots are taken.
class EndToEndDesktop final : public Desktop {
 public:
  void ShowBox(QWidget* parent, const BoxSpec& box, std::function<void(bool)> done) override {
    boxes.push_back(box);
    if (!box.yesNo && !ScreenshotDir().isEmpty()) {
      real_.ShowBox(parent, box, std::move(done));
      return;
    }
    QMetaObject::invokeMethod(qApp, [done] { if (done) done(true); }, Qt::QueuedConnection);
  }
  void ChooseFile(QWidget*, const QString&, std::function<void(std::optional<QString>)> done) override {
    done(std::nullopt);
  }
  void ChoosePort(QWidget*, const std::vector<std::string>&, std::function<void(std::optional<PortChoice>)> done) override {
    done(std::nullopt);
  }
  void ShowAbout(QWidget*) override {}
  bool OpenUrl(const QUrl&) override { return false; }

  bool Shown(const QString& text) const {
    for (const BoxSpec& box : boxes) {
      if (box.text == text) return true;
    }
    return false;
  }
  std::vector<BoxSpec> boxes;

 private:
  QtDesktop real_{QString()};
};

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(portFolder.isValid());
    qputenv("CORVADOCK_PORT_DIR", portFolder.path().toUtf8());
  }
  void TearDown() override { qunsetenv("CORVADOCK_PORT_DIR"); }

  // Runs the window with its engine until the engine thread has ended.
  void CloseWindow(MainWindow& window) {
    bool finished = false;
    QObject::connect(&window, &MainWindow::finished, [&] { finished = true; });
    window.Exit();
    ASSERT_TRUE(test::WaitUntil([&] { return finished; }, 10000));
  }

  QTemporaryDir portFolder;
  test::TestSettings settings;
  EndToEndDesktop desktop;
};

TEST_F(EndToEnd, IdleWindowWithItsEngine) {
  LogWindow log;
  MainWindow window(settings.settings, desktop);
  EngineHost engine(window, settings.settings.fileName().toStdString());
  engine.Start([&log](const LogLine& line) { log.Enqueue(line); });
  window.AttachEngine(&engine);
  window.show();
  ASSERT_TRUE(test::WaitUntil([&] { return window.engineReady() && log.Text().contains("Initalization."); }));
  // The worker's first line is written before the listener exists: it arrives once all the same.
  EXPECT_EQ(log.Text().count(QStringLiteral("Initalization.")), 1);
  Save(window, "window-idle.png");
  CloseWindow(window);
  EXPECT_FALSE(window.isVisible());
}

TEST_F(EndToEnd, UpgradeWithTheMouseAgainstTheSimulator) {
  const QString simulator = kBinDir + QStringLiteral("/corvadock-sim");
  const QString pack = kBinDir + QStringLiteral("/corvadock-pack");
  if (!QFileInfo(simulator).isExecutable()) GTEST_SKIP() << "the device simulator is not built: " << simulator.toStdString();
  QTemporaryDir work;
  QString firmware = qEnvironmentVariable("CORVA_E2E_FIRMWARE");
  if (firmware.isEmpty()) {
    if (!QFileInfo(pack).isExecutable()) GTEST_SKIP() << "no firmware: set CORVA_E2E_FIRMWARE or build corvadock-pack";
    firmware = work.filePath(QStringLiteral("meridox.cbz"));
    if (QProcess::execute(pack, PackArgs(work.path())) != 0 || !QFileInfo::exists(firmware))
      GTEST_SKIP() << "corvadock-pack could not make a package with: " << PackArgs(work.path()).join(' ').toStdString();
  }

  QProcess sim;
  sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  sim.start(simulator, SimulatorArgs(portFolder.path()));
  ASSERT_TRUE(sim.waitForStarted(5000));
  ASSERT_TRUE(test::WaitUntil([&] { return !QDir(portFolder.path()).isEmpty(QDir::System | QDir::AllEntries | QDir::NoDotAndDotDot); }, 10000))
      << "the simulator made no port in " << portFolder.path().toStdString();

  LogWindow log;
  MainWindow window(settings.settings, desktop);
  {
    EngineHost engine(window, settings.settings.fileName().toStdString());
    engine.Start([&log](const LogLine& line) { log.Enqueue(line); });
    window.AttachEngine(&engine);
    window.show();
    ASSERT_TRUE(test::WaitUntil([&] { return window.engineReady(); }));

    static_cast<QLineEdit*>(window.Control(IDC_FILE_PATH))->setText(firmware);
    QTest::mouseClick(window.Control(IDC_START), Qt::LeftButton);
    auto* progress = static_cast<QProgressBar*>(window.Control(IDC_PROGRESS));
    bool sawDownload = false;
    const QString done = QStringLiteral("Upgrade has been completed!");
    const bool finished = test::WaitUntil(
        [&] {
          if (window.upgradeInProgress() && progress->maximum() > 0 && progress->value() * 3 >= progress->maximum()) {
            if (!sawDownload) Save(window, "window-download.png");
            sawDownload = true;
          }
          return desktop.Shown(done) || desktop.Shown(done + QStringLiteral("\nPlease reboot your CorvaDock"));
        },
        240000);
    if (!finished) {
      for (const BoxSpec& box : desktop.boxes) ADD_FAILURE() << "box: " << box.text.toStdString();
      FAIL() << "no success message; log:\n" << log.Text().right(4000).toStdString();
    }
    EXPECT_TRUE(sawDownload);
    EXPECT_FALSE(window.upgradeInProgress());
    EXPECT_TRUE(window.Control(IDC_START)->isEnabled());
    QTest::qWait(200);
    Save(window, "window-finished.png");
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(top)) box->accept();
    }
    CloseWindow(window);
  }
  sim.terminate();
  EXPECT_TRUE(sim.waitForFinished(5000));
}

}  // namespace
}  // namespace corva::ui
