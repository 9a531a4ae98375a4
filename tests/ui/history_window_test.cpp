// The window's run history: each run leaves its row, completed once the engine has said all it
// had to say; a history that cannot be kept is told once and the run goes on; the History view
// lists the newest runs, its filter narrows them and "Export to CSV..." writes what it shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include <QContextMenuEvent>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "firmware/firmware_file.h"
#include "firmware/rom_types.h"
#include "history/history_format.h"
#include "history/sqlite_history.h"
#include "ui/history_dialog.h"
#include "ui/main_window.h"
#include "ui/status_line.h"
#include "ui_common/history_recorder.h"
#include "ui_common/port_hints.h"
#include "ui_fakes.h"

namespace corva::ui {
namespace {

using test::FakeEngineLink;
using test::RecordingDesktop;
using test::WaitUntil;

DockReport Meridox(bool identifyOnly = false) {
  DockReport report;
  report.port = "ttyUSB3";
  report.hardware = "MERIDOX 1.0.20";
  report.model = "MERIDOX";
  report.softwareVersion = "1.0.20";
  report.moduleVersion = "2.0.9";
  report.identifyOnly = identifyOnly;
  report.loaderSwitch = !identifyOnly;
  report.plan = {{RM5200_ROM_TYPE, PlanAction::Write, "2.0.9", "2.0.11"},
                 {APP_ROM_TYPE, PlanAction::Write, "1.0.20", "1.0.27"}};
  return report;
}

std::vector<history::RunRecord> Rows(const std::string& path) {
  std::string why;
  auto store = history::SqliteHistory::OpenForReading(path, &why);
  EXPECT_TRUE(store) << why;
  if (!store) return {};
  return store->Runs({}).value_or(std::vector<history::RunRecord>{});
}

class HistoryWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dbPath = dir.filePath(QStringLiteral("history.sqlite3")).toStdString();
    firmware = dir.filePath(QStringLiteral("meridox.cbz"));
    QFile file(firmware);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("abc");
    file.close();
  }
  void MakeWindow(const std::string& database) {
    HistoryOptions options;
    options.frontEnd = "window";
    options.database = database;
    recorder = std::make_unique<HistoryRecorder>(options, [this](const std::string& text) {
      QMetaObject::invokeMethod(qApp, [this, text] { window->HistoryWarning(QString::fromStdString(text)); },
                                Qt::QueuedConnection);
    });
    window = std::make_unique<MainWindow>(settings.settings, desktop);
    window->AttachEngine(&engine);
    window->SetLogWriter([this](const std::string& line) { logged.push_back(line); });
    window->SetHistory(recorder.get(), "/logs/upgrader-1.log", HistoryReaderFor(database, 1),
                       QString::fromStdString(HistorySourceShown(database)));
  }
  void Post(uint32_t message, uintptr_t wParam, intptr_t lParam) { window->OnEngineMessage(message, wParam, lParam); }

  QTemporaryDir dir;
  std::string dbPath;
  QString firmware;
  test::TestSettings settings;
  RecordingDesktop desktop;
  FakeEngineLink engine;
  std::unique_ptr<HistoryRecorder> recorder;
  std::unique_ptr<MainWindow> window;
  std::vector<std::string> logged;
};

// A row per run, whatever the run came to. The module's run gives the controls back before its
// success message: the row waits for the engine's turn to end and still holds the message.
TEST_F(HistoryWindowTest, EveryRunLeavesItsCompletedRow) {
  struct Case {
    const char* name;
    DockReport report;
    std::vector<int32_t> written;
    std::vector<std::pair<uint32_t, intptr_t>> end;  // WM_USER_END / WM_USER_BTN_CTRL(BTN_ENABLE), in order
    bool switchSent;
    std::optional<int> outcome;
    int exitClass;
    std::vector<std::string> images;
    std::optional<std::string> stackAfter, moduleAfter, imei;
    bool identifyOnly;
    std::string outcomeText;   // never empty
    std::string notice = {};   // a box of the engine's own before the end
  };
  DockReport upToDate = Meridox();
  upToDate.plan = {{RM5200_ROM_TYPE, PlanAction::UpToDate, "2.0.11", "2.0.11"},
                   {APP_ROM_TYPE, PlanAction::UpToDate, "1.0.27", "1.0.27"}};
  const Case cases[] = {
      {"stack last: the success message, then the controls", Meridox(), {RM5200_ROM_TYPE, APP_ROM_TYPE},
       {{WM_USER_END, 149}, {WM_USER_BTN_CTRL, 0}}, true, 149, 0, {"module", "stack"}, "1.0.27", "2.0.11",
       "356938035643809", false, "Upgrade has been completed!"},
      {"module last: the controls, then the success message", Meridox(), {RM5200_ROM_TYPE},
       {{WM_USER_BTN_CTRL, 0}, {WM_USER_END, 149}}, true, 149, 0, {"module"}, std::nullopt, "2.0.11",
       "356938035643809", false, "Upgrade has been completed!"},
      {"refused before the switch", Meridox(), {}, {{WM_USER_BTN_CTRL, 151}, {WM_USER_BTN_CTRL, 0}}, false, 151, 1,
       {}, std::nullopt, std::nullopt, std::nullopt, false, "Downgrade is not allowed"},
      {"lost during the download", Meridox(), {RM5200_ROM_TYPE}, {{WM_USER_BTN_CTRL, 0}}, true, std::nullopt, 4,
       {"module"}, std::nullopt, "2.0.11", "356938035643809", false, "failed while writing"},
      {"the cable lost during the download: the engine's box", Meridox(), {}, {{WM_USER_BTN_CTRL, 0}}, true,
       std::nullopt, 4, {}, std::nullopt, std::nullopt, "356938035643809", false,
       "Cable connection lost!  Turn off and on modem and Retry again",
       "Cable connection lost!\n Turn off and on modem and Retry again"},
      {"identify only", Meridox(true), {}, {{WM_USER_BTN_CTRL, 0}}, false, std::nullopt, 0, {}, std::nullopt,
       std::nullopt, std::nullopt, true, "would write BT/Wi-Fi module 2.0.9 -> 2.0.11, stack 1.0.20 -> 1.0.27"},
      {"the same version: upgrade it again? No", upToDate, {}, {{WM_USER_BTN_CTRL, 0}}, false, std::nullopt, 5, {},
       std::nullopt, std::nullopt, std::nullopt, false,
       "nothing written: the dock already runs BT/Wi-Fi module 2.0.11, stack 1.0.27"},
  };
  MakeWindow(dbPath);
  engine.deferTurns = true;
  std::set<std::string> earlier;  // run ids of the cases before; runs a millisecond apart tie on `started`
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window->SetFilePath(firmware);
    window->Start();
    // The engine took the file in on its thread: the row's checksum is of those bytes.
    window->OnFirmwareTaken(TakeFirmwareFile(firmware.toStdString(), {})->facts);
    DockReport report = c.report;
    report.loaderSwitch = c.switchSent;  // a refusal's report is made because the run stops
    window->OnDockIdentified(report);
    engine.loaderSwitchSent = c.switchSent;
    if (c.switchSent) window->OnLoaderImei("356938035643809");
    for (int32_t rom : c.written) window->OnImageWritten(rom);
    if (!c.notice.empty()) window->OnEngineBox(c.notice, "Warning", BoxIcon::Warning, {});
    for (auto [message, id] : c.end) {
      Post(message, message == WM_USER_BTN_CTRL ? BTN_ENABLE : 0, id);
    }
    engine.RunTurns();
    recorder->Flush();
    const std::vector<history::RunRecord> runs = Rows(dbPath);
    ASSERT_EQ(runs.size(), earlier.size() + 1);
    auto mine = std::find_if(runs.begin(), runs.end(), [&](const auto& run) { return !earlier.count(run.runId); });
    ASSERT_NE(mine, runs.end());
    const history::RunRecord& r = *mine;
    earlier.insert(r.runId);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.frontEnd, "window");
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.exitClass, c.exitClass);
    EXPECT_EQ(r.imagesWritten, c.images);
    EXPECT_EQ(r.stackBefore, "1.0.20");
    EXPECT_EQ(r.moduleBefore, "2.0.9");
    EXPECT_EQ(r.stackAfter, c.stackAfter);
    EXPECT_EQ(r.moduleAfter, c.moduleAfter);
    EXPECT_EQ(r.imei, c.imei);
    EXPECT_EQ(r.identifyOnly, c.identifyOnly);
    EXPECT_EQ(r.port, "ttyUSB3");
    EXPECT_EQ(r.usbSerial, "A50285BI");
    EXPECT_EQ(r.model, "MERIDOX");
    EXPECT_EQ(r.package, "meridox.cbz");
    EXPECT_EQ(r.packageSha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(r.logPath, "/logs/upgrader-1.log");
    EXPECT_EQ(r.outcomeText, c.outcomeText);
  }
}


// The row is written again once the dock is identified and once the loader gave its IMEI: a
// window killed during the download leaves a row that names the dock.
TEST_F(HistoryWindowTest, ARunsRowNamesTheDockBeforeItEnds) {
  MakeWindow(dbPath);
  window->SetFilePath(firmware);
  window->Start();
  recorder->Flush();
  ASSERT_EQ(Rows(dbPath).size(), 1u);
  EXPECT_EQ(Rows(dbPath)[0].model, std::nullopt);
  window->OnDockIdentified(Meridox());
  recorder->Flush();
  auto rows = Rows(dbPath);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].model, "MERIDOX");
  EXPECT_EQ(rows[0].stackBefore, "1.0.20");
  EXPECT_EQ(rows[0].port, "ttyUSB3");
  window->OnLoaderImei("356938035643809");
  recorder->Flush();
  rows = Rows(dbPath);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].imei, "356938035643809");
  EXPECT_FALSE(rows[0].ended) << "the run goes on";
}
// The window closed in the middle of a run: the row is completed as stopped, not left open.
TEST_F(HistoryWindowTest, ARunStoppedByClosingTheWindowSaysSo) {
  MakeWindow(dbPath);
  window->SetFilePath(firmware);
  window->Start();
  window->OnDockIdentified(Meridox());
  engine.loaderSwitchSent = true;
  Post(WM_USER_WORKER_EXITED, 0, 0);
  recorder->Flush();
  const std::vector<history::RunRecord> runs = Rows(dbPath);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(runs[0].ended);
  EXPECT_EQ(runs[0].outcomeText, "stopped while writing");
  EXPECT_EQ(runs[0].exitClass, 4);
}

// A run that failed while writing leaves the dock in its loader; the next run finds no dock, and
// its box says which dock the last run left, where and what to do. A run that wrote it clears that.
TEST_F(HistoryWindowTest, TheNextRunThatFindsNoDockSaysWhichDockWasLeftHalfWritten) {
  MakeWindow(dbPath);
  auto run = [&](intptr_t outcome) {
    window->SetFilePath(firmware);
    window->Start();
    if (outcome != IDS_CORVADOCK_NOT_FOUND) {
      window->OnDockIdentified(Meridox());
      window->OnLoaderImei("356938035643809");
    }
    desktop.boxes.clear();
    Post(WM_USER_BTN_CTRL, BTN_ENABLE, outcome);
    recorder->Flush();
    EXPECT_EQ(desktop.boxes.size(), 1u);
    return desktop.boxes.empty() ? QString() : desktop.boxes.back().text;
  };
  const QString notFound = QString::fromStdString(MessageText(IDS_CORVADOCK_NOT_FOUND));
  EXPECT_EQ(run(IDS_CORVADOCK_NOT_FOUND), notFound) << "no run before";
  run(IDS_UPGRADE_FAIL);
  const QString told = run(IDS_CORVADOCK_NOT_FOUND);
  EXPECT_TRUE(told.startsWith(notFound + QStringLiteral("\n\nThe last run on this PC, at "))) << told.toStdString();
  EXPECT_TRUE(told.contains(QStringLiteral(" on ttyUSB3, left the dock with IMEI 356938035643809 half written (Upgrade "
                                           "failed. Please reboot your CorvaDock and PC.)")))
      << told.toStdString();
  EXPECT_TRUE(told.endsWith(QString::fromUtf8(LeftInLoaderAdvice()))) << told.toStdString();
  EXPECT_EQ(run(IDS_CORVADOCK_NOT_FOUND), told) << "a run that found no dock changed nothing";
  run(IDS_UPGRADE_COMPLETE_2);
  EXPECT_EQ(run(IDS_CORVADOCK_NOT_FOUND), notFound) << "written since";
}

// A damaged file: the run starts all the same, the user is told once (log and status line), and
// the file is left as it was.
TEST_F(HistoryWindowTest, AHistoryThatCannotBeKeptIsToldOnceAndTheRunGoesOn) {
  const QByteArray garbage(4096, 'x');
  {
    QFile file(QString::fromStdString(dbPath));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(garbage);
  }
  MakeWindow(dbPath);
  for (int run = 0; run < 2; ++run) {
    window->SetFilePath(firmware);
    window->Start();
    EXPECT_EQ(engine.Of(WM_USER_START_UPGRADE).size(), static_cast<size_t>(run + 1));
    Post(WM_USER_BTN_CTRL, BTN_ENABLE, 142);
    recorder->Flush();
    ASSERT_TRUE(WaitUntil([&] { return !logged.empty(); }));
    if (run == 0) {
      EXPECT_NE(logged[0].find(dbPath), std::string::npos) << logged[0];
      EXPECT_EQ(static_cast<StatusLine*>(window->Control(IDC_STATUS))->text().toStdString(), logged[0]);
    }
  }
  QTest::qWait(50);
  EXPECT_EQ(logged.size(), 1u);
  QFile file(QString::fromStdString(dbPath));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), garbage);
}

history::RunRecord StoredRun(const char* started, const char* port, const char* imei, int outcome) {
  history::RunRecord r;
  r.runId = history::NewRunId();
  r.started = started;
  r.ended = started;
  r.frontEnd = "window";
  r.station = "bench-3";
  r.port = port;
  r.imei = imei;
  r.stackBefore = "1.0.20";
  r.stackAfter = "1.0.27";
  r.outcome = outcome;
  r.outcomeText = OneLine(MessageText(outcome));
  return r;
}

// The History view from the context menu: the newest runs first, the filter box narrows them
// (IMEI, port, outcome), and the export writes the runs shown under the columns' names.
TEST_F(HistoryWindowTest, TheHistoryViewListsFiltersAndExports) {
  {
    std::string why;
    auto store = history::SqliteHistory::Open(dbPath, &why);
    ASSERT_TRUE(store) << why;
    ASSERT_TRUE(store->Put(StoredRun("2026-12-14T09:00:00.000Z", "ttyUSB0", "356938035643809", 149)));
    ASSERT_TRUE(store->Put(StoredRun("2026-12-15T09:00:00.000Z", "ttyUSB1", "356938035643810", 151)));
    ASSERT_TRUE(store->Put(StoredRun("2026-12-16T09:00:00.000Z", "ttyUSB0", "356938035643811", 149)));
  }
  MakeWindow(dbPath);
  window->show();
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(100, 100), window->mapToGlobal(QPoint(100, 100)));
  QCoreApplication::sendEvent(window.get(), &event);
  QMenu* menu = window->findChild<QMenu*>();
  ASSERT_NE(menu, nullptr);
  for (QAction* action : menu->actions()) {
    if (action->text() == QStringLiteral("History...")) action->trigger();
  }
  menu->close();
  HistoryDialog* dialog = window->historyDialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return dialog->idle(); }));
  QTableWidget* table = dialog->table();
  ASSERT_EQ(table->rowCount(), 3);
  EXPECT_EQ(table->horizontalHeaderItem(2)->text(), QStringLiteral("IMEI"));
  EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("356938035643811"));  // newest first

  struct Case {
    const char* filter;
    std::vector<const char*> imeis;
  };
  const Case cases[] = {
      {"imei:356938035643810", {"356938035643810"}},
      {"356938035643809", {"356938035643809"}},
      {"port:ttyUSB0", {"356938035643811", "356938035643809"}},
      {"outcome:149", {"356938035643811", "356938035643809"}},
      {"port:ttyUSB0 outcome:151", {}},
      {"", {"356938035643811", "356938035643810", "356938035643809"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    dialog->filterBox()->setText(QString::fromUtf8(c.filter));
    QTest::keyClick(dialog->filterBox(), Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return dialog->idle(); }));
    ASSERT_EQ(table->rowCount(), static_cast<int>(c.imeis.size()));
    for (int row = 0; row < table->rowCount(); ++row)
      EXPECT_EQ(table->item(row, 2)->text(), QString::fromUtf8(c.imeis[row]));
  }

  dialog->filterBox()->setText(QStringLiteral("port:ttyUSB0"));
  QTest::keyClick(dialog->filterBox(), Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([&] { return dialog->idle(); }));
  const QString csv = dir.filePath(QStringLiteral("export.csv"));
  dialog->SetSaveChooser([&](QWidget*, std::function<void(std::optional<QString>)> done) { done(csv); });
  QTest::mouseClick(dialog->exportButton(), Qt::LeftButton);
  QFile file(csv);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3);
  std::string header;
  for (const std::string& name : history::ColumnNames()) header += (header.empty() ? "" : ",") + name;
  EXPECT_EQ(lines[0].toStdString(), header);
  EXPECT_TRUE(lines[1].contains(QStringLiteral("356938035643811")));
  EXPECT_TRUE(lines[2].contains(QStringLiteral("356938035643809")));
}

}  // namespace
}  // namespace corva::ui
