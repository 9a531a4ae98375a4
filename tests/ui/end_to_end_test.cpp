// The window with its real engine thread: against the device simulator in a port folder, Start
// pressed with the mouse, ending with "Upgrade has been completed!"; two runs in one window, the
// first losing the dock; the settings file the command line shares. Skipped while the simulator
// or a firmware package is not at hand. With CORVA_SCREENSHOT_DIR set, the idle window, the
// download and the final box are saved there (run under Xvfb for docs/).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include <QPushButton>
#include <QTableWidget>

#include "history/history_format.h"
#include "history/sqlite_history.h"
#include "strings/string_ids.h"
#include "strings/string_table.h"
#include "platform/settings.h"
#include "ui_common/history_recorder.h"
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
  BoxId ShowBox(QWidget* parent, const BoxSpec& box, std::function<void(bool)> done) override {
    boxes.push_back(box);
    if (!box.yesNo && !ScreenshotDir().isEmpty()) return -real_.ShowBox(parent, box, std::move(done));
    const BoxId id = ++lastBox_;
    // With holdQuestions, a question stays open, unanswered, until the window closes it.
    if (box.yesNo && holdQuestions) {
      held.push_back(id);
      return id;
    }
    QMetaObject::invokeMethod(qApp, [this, id, done] {
      if (closed.count(id) == 0 && done) done(true);
    }, Qt::QueuedConnection);
    return id;
  }
  void CloseBox(BoxId id) override {
    if (id < 0) real_.CloseBox(-id);
    else closed.insert(id);
  }
  void ChooseFile(QWidget*, const QString&, std::function<void(std::optional<QString>)> done) override {
    done(std::nullopt);
  }
  void ChoosePort(QWidget*, const std::vector<std::string>&, std::function<void(std::optional<PortChoice>)> done) override {
    done(std::nullopt);
  }
  void ShowAbout(QWidget*) override {}
  bool OpenUrl(const QUrl&) override { return false; }
  bool OpenFolder(const QString&) override { return false; }

  bool Shown(const QString& text) const {
    for (const BoxSpec& box : boxes) {
      if (box.text == text) return true;
    }
    return false;
  }
  std::vector<BoxSpec> boxes;
  bool holdQuestions = false;
  std::vector<BoxId> held;
  std::set<BoxId> closed;

 private:
  QtDesktop real_{QString()};
  BoxId lastBox_ = 0;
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
  EngineHost engine(window, settings.settings);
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

// A FIFO chosen as the firmware: the engine thread takes the file in and refuses it at once; the
// window's thread never opens it (it would hang there), and the box names the file and why.
TEST_F(EndToEnd, AFifoAsFirmwareIsRefusedWithoutHangingTheWindow) {
  QTemporaryDir work;
  const std::string fifo = work.filePath(QStringLiteral("fw.cbz")).toStdString();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // With the history on: its row's checksum is the engine's, never a read on this thread.
  HistoryOptions options;
  options.frontEnd = "window";
  options.database = work.filePath(QStringLiteral("history.sqlite3")).toStdString();
  HistoryRecorder recorder(options, [](const std::string&) {});
  MainWindow window(settings.settings, desktop);
  window.SetHistory(&recorder, "", HistoryReaderFor(options.database, 1),
                    QString::fromStdString(HistorySourceShown(options.database)));
  EngineHost engine(window, settings.settings);
  engine.Start({});
  window.AttachEngine(&engine);
  window.show();
  ASSERT_TRUE(test::WaitUntil([&] { return window.engineReady(); }));
  static_cast<QLineEdit*>(window.Control(IDC_FILE_PATH))->setText(QString::fromStdString(fifo));
  QTest::mouseClick(window.Control(IDC_START), Qt::LeftButton);
  const QString expected =
      QString::fromStdString(MessageText(IDS_FILE_OPEN_FAIL) + "\n" + fifo + ": a FIFO, not a firmware file");
  if (!test::WaitUntil([&] { return desktop.Shown(expected); }, 5000)) {
    ADD_FAILURE() << "no box: " << expected.toStdString();
    for (const BoxSpec& box : desktop.boxes) ADD_FAILURE() << "box: " << box.text.toStdString();
  }
  EXPECT_TRUE(window.Control(IDC_START)->isEnabled());
  CloseWindow(window);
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
  // For the screenshots the line is paced at its baud rate, so the rate shown is a real line's.
  sim.start(simulator, SimulatorArgs(portFolder.path()) + (ScreenshotDir().isEmpty() ? QStringList() : QStringList{QStringLiteral("--pace")}));
  ASSERT_TRUE(sim.waitForStarted(5000));
  // The simulator makes its port's link under a temporary name ("corvadock.new") and renames it:
  // the port is there once an entry of its own name is.
  QString portName;
  ASSERT_TRUE(test::WaitUntil([&] {
    for (const QString& entry : QDir(portFolder.path()).entryList(QDir::System | QDir::AllEntries | QDir::NoDotAndDotDot)) {
      if (!entry.endsWith(QStringLiteral(".new"))) {
        portName = entry;  // its name now: after the run the dock may be rebooting, its port gone for a moment
        return true;
      }
    }
    return false;
  }, 10000)) << "the simulator made no port in " << portFolder.path().toStdString();

  LogWindow log;
  MainWindow window(settings.settings, desktop);
  {
    EngineHost engine(window, settings.settings);
    engine.Start([&log](const LogLine& line) { log.Enqueue(line); });
    window.AttachEngine(&engine);
    window.show();
    ASSERT_TRUE(test::WaitUntil([&] { return window.engineReady(); }));

    static_cast<QLineEdit*>(window.Control(IDC_FILE_PATH))->setText(firmware);
    QTest::mouseClick(window.Control(IDC_START), Qt::LeftButton);
    auto* progress = static_cast<QProgressBar*>(window.Control(IDC_PROGRESS));
    bool sawDownload = false;
    bool sawPlan = false;
    const QString done = QStringLiteral("Upgrade has been completed!");
    const bool finished = test::WaitUntil(
        [&] {
          // The dock found and what will change, before the loader switch.
          if (!sawPlan && !window.upgradeInProgress() && window.Details()[1].contains(QStringLiteral("stack "))) {
            Save(window, "window-plan.png");
            sawPlan = true;
          }
          if (window.upgradeInProgress() && progress->maximum() > 0 && progress->value() * 3 >= progress->maximum() &&
              window.Details()[1].startsWith(QStringLiteral("image 2 of 2 (stack)"))) {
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
    EXPECT_TRUE(sawPlan) << window.Details().join('\n').toStdString();
    // The details line keeps what the run did: the dock, its port and each image's versions.
    EXPECT_EQ(window.Details()[0].section(QStringLiteral(" on "), -1).section(QStringLiteral(", firmware "), 0, 0), portName);
    EXPECT_TRUE(window.Details()[0].endsWith(QStringLiteral(", firmware unsigned"))) << window.Details()[0].toStdString();
    // The sample's bootloader is the dock's own (3.0.0): it is not written.
    EXPECT_EQ(window.Details()[1].toStdString(), "BT/Wi-Fi module 2.0.9 \u2192 2.0.11, stack 1.0.20 \u2192 1.0.27");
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

// A simulator on the fixture's port folder, and the sample Meridox set (stack.bin, boot.bin,
// rm5200.zip, meridox.cbz) in a folder.
class Simulated : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    if (!QFileInfo(simulator).isExecutable() || !QFileInfo(pack).isExecutable())
      GTEST_SKIP() << "corvadock-sim and corvadock-pack are not built in " << kBinDir.toStdString();
    ASSERT_EQ(QProcess::execute(pack, PackArgs(firmware.path())), 0);
  }
  void TearDown() override {
    StopSimulator();
    EndToEnd::TearDown();
  }

  void StartSimulator(const QStringList& extra) {
    StopSimulator();
    sim = std::make_unique<QProcess>();
    sim->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim->start(simulator, SimulatorArgs(portFolder.path()) + extra);
    ASSERT_TRUE(sim->waitForStarted(5000));
    ASSERT_TRUE(test::WaitUntil([&] { return !PortFolderEmpty(); }, 10000))
        << "the simulator made no port in " << portFolder.path().toStdString();
  }
  void StopSimulator() {
    if (!sim) return;
    sim->terminate();
    EXPECT_TRUE(sim->waitForFinished(5000));
    sim.reset();
    // Its link goes with it; the next simulator makes its own.
    EXPECT_TRUE(test::WaitUntil([&] { return PortFolderEmpty(); }, 5000));
  }
  bool PortFolderEmpty() const {
    return QDir(portFolder.path()).isEmpty(QDir::System | QDir::AllEntries | QDir::NoDotAndDotDot);
  }
  QString File(const char* name) const { return firmware.filePath(QString::fromUtf8(name)); }

  const QString simulator = kBinDir + QStringLiteral("/corvadock-sim");
  const QString pack = kBinDir + QStringLiteral("/corvadock-pack");
  QTemporaryDir firmware;
  std::unique_ptr<QProcess> sim;
};

// One window, one engine, two runs. The first loses the dock after its switch into the loader
// (it never comes back): the engine waits the three minutes a dock may take, tries the port ten
// times and ends with 147. The second meets a dock whose stack is newer than the image: its
// checks must run and refuse the downgrade, and nothing is written. A run that began where the
// last one ended would send the loader switch first and write the older stack.
TEST_F(Simulated, SecondRunAfterTheDockWasLostRunsItsChecks) {
  StartSimulator({QStringLiteral("--fault"), QStringLiteral("no-return@boot-loader")});
  LogWindow log;
  MainWindow window(settings.settings, desktop);
  EngineHost engine(window, settings.settings);
  engine.Start([&log](const LogLine& line) { log.Enqueue(line); });
  window.AttachEngine(&engine);
  window.show();
  ASSERT_TRUE(test::WaitUntil([&] { return window.engineReady(); }));
  auto* path = static_cast<QLineEdit*>(window.Control(IDC_FILE_PATH));

  path->setText(File("stack.bin"));
  QTest::mouseClick(window.Control(IDC_START), Qt::LeftButton);
  ASSERT_TRUE(test::WaitUntil([&] { return engine.LoaderSwitchSent(); }, 60000)) << log.Text().right(3000).toStdString();
  EXPECT_TRUE(window.ExitNeedsQuestion());  // the dock is on its way into the loader
  const QString lost = QString::fromStdString(MessageText(147));
  ASSERT_TRUE(test::WaitUntil([&] { return desktop.Shown(lost); }, 280000)) << log.Text().right(3000).toStdString();
  ASSERT_TRUE(test::WaitUntil([&] { return !window.runActive(); }));
  EXPECT_FALSE(window.ExitNeedsQuestion());

  QTemporaryDir flash;
  StartSimulator({QStringLiteral("--version-text"), QStringLiteral("1.0.30 Mar 10 2016 14:22:05"),
                  QStringLiteral("--flash-out"), flash.path()});
  desktop.boxes.clear();
  const qsizetype linesBefore = log.Text().size();
  QTest::mouseClick(window.Control(IDC_START), Qt::LeftButton);
  ASSERT_TRUE(test::WaitUntil([&] { return !desktop.boxes.empty() && !window.runActive(); }, 120000))
      << log.Text().mid(linesBefore).right(4000).toStdString();
  EXPECT_EQ(desktop.boxes.front().text.toStdString(), "Downgrade is not allowed")
      << log.Text().mid(linesBefore).right(4000).toStdString();
  EXPECT_FALSE(engine.LoaderSwitchSent());
  EXPECT_TRUE(QDir(flash.path()).isEmpty()) << "the dock was written";
  CloseWindow(window);
}

// EXIT pressed during the download and its question left open: it says what leaving means for
// the dock, and when the run ends on its own it is closed before the success box, which is shown
// once, on its own; nothing asks again and the window stays.
TEST_F(Simulated, AnExitQuestionLeftOpenClosesWhenTheRunEnds) {
  StartSimulator({});
  LogWindow log;
  MainWindow window(settings.settings, desktop);
  EngineHost engine(window, settings.settings);
  engine.Start([&log](const LogLine& line) { log.Enqueue(line); });
  window.AttachEngine(&engine);
  bool finished = false;
  QObject::connect(&window, &MainWindow::finished, [&] { finished = true; });
  window.show();
  ASSERT_TRUE(test::WaitUntil([&] { return window.engineReady(); }));
  static_cast<QLineEdit*>(window.Control(IDC_FILE_PATH))->setText(File("stack.bin"));
  QTest::mouseClick(window.Control(IDC_START), Qt::LeftButton);
  ASSERT_TRUE(test::WaitUntil([&] { return window.upgradeInProgress() && engine.LoaderSwitchSent(); }, 60000))
      << log.Text().right(3000).toStdString();

  desktop.holdQuestions = true;
  desktop.boxes.clear();
  QTest::mouseClick(window.Control(IDC_EXIT), Qt::LeftButton);
  ASSERT_EQ(desktop.held.size(), 1u);
  ASSERT_EQ(desktop.boxes.size(), 1u);
  EXPECT_EQ(desktop.boxes[0].text.toStdString(), LoaderExitQuestion().text);

  const QString done = QString::fromStdString(MessageText(149));
  ASSERT_TRUE(test::WaitUntil([&] { return desktop.Shown(done) && !window.runActive(); }, 120000))
      << log.Text().right(3000).toStdString();
  QTest::qWait(300);
  EXPECT_EQ(desktop.closed.count(desktop.held[0]), 1u) << "the question was left open under the success box";
  ASSERT_EQ(desktop.boxes.size(), 2u);
  EXPECT_EQ(desktop.boxes[1].text, done);
  EXPECT_EQ(desktop.held.size(), 1u);  // not asked again
  EXPECT_FALSE(finished);
  EXPECT_TRUE(window.isVisible());
  desktop.holdQuestions = false;
  CloseWindow(window);  // idle now: EXIT closes at once
}

// A whole run in the window leaves its completed row in the history, with what the dock said and
// what was written; the History view shows it, its filter narrows it, and the export writes it.
TEST_F(Simulated, AWindowRunLeavesItsRowAndTheHistoryViewShowsIt) {
  StartSimulator({});
  QTemporaryDir state;
  const std::string database = state.filePath(QStringLiteral("history.sqlite3")).toStdString();
  HistoryOptions options;
  options.frontEnd = "window";
  options.database = database;
  std::vector<std::string> warnings;
  HistoryRecorder recorder(options, [&warnings](const std::string& text) { warnings.push_back(text); });
  LogWindow log;
  MainWindow window(settings.settings, desktop);
  window.SetHistory(&recorder, "/logs/upgrader.log", HistoryReaderFor(database, 1),
                    QString::fromStdString(HistorySourceShown(database)));
  EngineHost engine(window, settings.settings);
  engine.Start([&log](const LogLine& line) { log.Enqueue(line); });
  window.AttachEngine(&engine);
  window.show();
  ASSERT_TRUE(test::WaitUntil([&] { return window.engineReady(); }));

  static_cast<QLineEdit*>(window.Control(IDC_FILE_PATH))->setText(File("meridox.cbz"));
  QTest::mouseClick(window.Control(IDC_START), Qt::LeftButton);
  const QString done = QString::fromStdString(MessageText(149));
  ASSERT_TRUE(test::WaitUntil([&] { return desktop.Shown(done) && !window.runActive(); }, 240000))
      << log.Text().right(4000).toStdString();
  // The row is completed once the engine's turn has ended.
  std::vector<history::RunRecord> runs;
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        recorder.Flush();
        std::string why;
        auto store = history::SqliteHistory::Open(database, &why);
        runs = store ? store->Runs({}).value_or(std::vector<history::RunRecord>{}) : std::vector<history::RunRecord>{};
        return runs.size() == 1 && runs[0].ended;
      },
      10000));
  const history::RunRecord& r = runs[0];
  EXPECT_EQ(r.frontEnd, "window");
  EXPECT_EQ(r.outcome, 149);
  EXPECT_EQ(r.outcomeText, OneLine(MessageText(149)));
  EXPECT_EQ(r.exitClass, 0);
  EXPECT_EQ(r.imagesWritten, (std::vector<std::string>{"module", "stack"}));
  EXPECT_EQ(r.stackBefore, "1.0.20");
  EXPECT_EQ(r.stackAfter, "1.0.27");
  EXPECT_EQ(r.moduleBefore, "2.0.9");
  EXPECT_EQ(r.moduleAfter, "2.0.11");
  EXPECT_TRUE(r.imei && !r.imei->empty());
  EXPECT_EQ(r.package, "meridox.cbz");
  EXPECT_TRUE(r.port && !r.port->empty());
  EXPECT_TRUE(warnings.empty()) << warnings.front();

  window.ShowHistory();
  HistoryDialog* dialog = window.historyDialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(test::WaitUntil([&] { return dialog->idle(); }));
  QTableWidget* table = dialog->table();
  ASSERT_EQ(table->rowCount(), 1);
  EXPECT_EQ(table->item(0, 2)->text(), QString::fromStdString(*r.imei));
  EXPECT_TRUE(table->item(0, 5)->text().startsWith(QStringLiteral("149 ")));
  if (!ScreenshotDir().isEmpty()) {
    dialog->resize(1060, 300);
    QTest::qWait(200);
    QDir().mkpath(ScreenshotDir());
    ASSERT_TRUE(dialog->grab().save(ScreenshotDir() + QStringLiteral("/window-history.png")));
  }
  for (const auto& [filter, rows] : {std::pair<QString, int>{QStringLiteral("imei:") + QString::fromStdString(*r.imei), 1},
                                     {QStringLiteral("imei:000000000000000"), 0},
                                     {QStringLiteral("outcome:149"), 1}}) {
    dialog->filterBox()->setText(filter);
    QTest::keyClick(dialog->filterBox(), Qt::Key_Return);
    ASSERT_TRUE(test::WaitUntil([&] { return dialog->idle(); }));
    EXPECT_EQ(table->rowCount(), rows) << filter.toStdString();
  }
  const QString csv = state.filePath(QStringLiteral("runs.csv"));
  dialog->SetSaveChooser([&](QWidget*, std::function<void(std::optional<QString>)> answer) { answer(csv); });
  QTest::mouseClick(dialog->exportButton(), Qt::LeftButton);
  QFile exported(csv);
  ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(exported.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0].toStdString(), history::CsvHeader());
  EXPECT_EQ(lines[1].toStdString(), history::CsvRow(r));
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(top)) box->accept();
  }
  CloseWindow(window);
}

// The window and the command line keep one settings file, the one docs/using.md names: what the
// command line's run records (the port it found) is what the window's store reads, and
// [DEVELOPMENT] DEV=1 written into that file puts the window in development mode.
TEST_F(Simulated, OneSettingsFileForTheWindowAndTheCommandLine) {
  QTemporaryDir config;
  const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  const QString file = config.filePath(QStringLiteral("ULVO/CorvaDockUpgrader.conf"));
  EXPECT_EQ(QString::fromStdString(platform::IniSettings::DefaultPath()), file);

  StartSimulator({QStringLiteral("--version-text"), QStringLiteral("1.0.30 Mar 10 2016 14:22:05")});
  const QString port = QDir(portFolder.path()).entryList(QDir::System | QDir::AllEntries | QDir::NoDotAndDotDot).value(0);
  QProcess cli;
  cli.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
  cli.start(kBinDir + QStringLiteral("/corvadock-cli"), {QStringLiteral("--port-dir"), portFolder.path(), QStringLiteral("-n"),
                                                          File("stack.bin")});
  ASSERT_TRUE(cli.waitForFinished(120000));
  EXPECT_TRUE(cli.readAllStandardOutput().contains("result 151")) << cli.readAllStandardError().toStdString();

  const std::unique_ptr<platform::Settings> windowSettings = platform::CreateUserSettings();
  EXPECT_EQ(QString::fromStdString(windowSettings->GetString("COMPORT", "PORT", "")), portFolder.path() + QChar('/') + port);
  {
    MainWindow window(*windowSettings, desktop);
    EXPECT_FALSE(window.developmentMode());
  }
  QFile raw(file);
  ASSERT_TRUE(raw.open(QIODevice::Append));
  raw.write("\n[DEVELOPMENT]\nDEV=1\n");
  raw.close();
  {
    MainWindow window(*windowSettings, desktop);
    EXPECT_TRUE(window.developmentMode());
  }
  qputenv("XDG_CONFIG_HOME", oldConfig);
}

}  // namespace
}  // namespace corva::ui
