// The history as the front ends write it: what a run learned goes into its record, the writer's
// queue puts a row in the file when the run starts and completes it when it ends, and a file or a
// server it cannot use is told once and never holds a run up.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <vector>

#include <filesystem>
#include <set>

#include "firmware/rom_types.h"
#include "history/pending_runs.h"
#include "history/sqlite_history.h"
#include "support/read_file.h"
#include "support/held_lock.h"
#include "support/temp_dir.h"
#include "ui_common/history_recorder.h"

namespace corva::ui {
namespace {

using history::RunRecord;
using test::TempDir;

DockReport MeridoxReport() {
  DockReport report;
  report.port = "ttyUSB3";
  report.hardware = "MERIDOX 1.0.20";
  report.model = "MERIDOX";
  report.softwareVersion = "1.0.20";
  report.moduleVersion = "2.1.4";
  report.plan = {{RM5200_ROM_TYPE, PlanAction::Write, "2.1.4", "2.1.6"},
                 {BOOT_ROM_TYPE, PlanAction::Write, "1.0.3", "1.0.5"},
                 {APP_ROM_TYPE, PlanAction::Write, "1.0.20", "1.0.27"}};
  return report;
}

TEST(HistoryRecorder, ARunsRecordHoldsWhatTheRunLearned) {
  struct Case {
    std::vector<int32_t> written;
    std::string imei;
    std::vector<std::string> images;
    std::optional<std::string> stackAfter, bootAfter, moduleAfter, imeiKept;
  };
  const Case cases[] = {
      {{RM5200_ROM_TYPE, BOOT_ROM_TYPE, APP_ROM_TYPE}, "356938035643809",
       {"module", "bootloader", "stack"}, "1.0.27", "1.0.5", "2.1.6", "356938035643809"},
      {{RM5200_ROM_TYPE}, "unknown IMEI", {"module"}, std::nullopt, std::nullopt, "2.1.6", std::nullopt},
      {{}, "", {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    RunRecord record;
    const DockReport report = MeridoxReport();
    NoteDock(record, report);
    NoteImei(record, c.imei);
    for (int32_t rom : c.written) NoteImageWritten(record, rom, report);
    NoteEnd(record, 149, "Upgrade has been completed!", 0);
    EXPECT_EQ(record.port, "ttyUSB3");
    EXPECT_EQ(record.model, "MERIDOX");  // the model the windows show, not the whole hardware text
    EXPECT_EQ(record.stackBefore, "1.0.20");
    EXPECT_EQ(record.bootBefore, "1.0.3");
    EXPECT_EQ(record.moduleBefore, "2.1.4");
    EXPECT_EQ(record.imagesWritten, c.images);
    EXPECT_EQ(record.stackAfter, c.stackAfter);
    EXPECT_EQ(record.bootAfter, c.bootAfter);
    EXPECT_EQ(record.moduleAfter, c.moduleAfter);
    EXPECT_EQ(record.imei, c.imeiKept);
    EXPECT_EQ(record.outcome, 149);
    EXPECT_EQ(record.exitClass, 0);
    EXPECT_TRUE(record.ended);
  }
}

TEST(HistoryRecorder, TheOptionBeatsTheEnvironmentWhichBeatsTheSetting) {
  EXPECT_EQ(ChooseHistoryDatabase(std::string("a.sqlite3"), "postgresql://h/db", "s"), "a.sqlite3");
  EXPECT_EQ(ChooseHistoryDatabase(std::nullopt, "postgresql://h/db", "s"), "postgresql://h/db");
  EXPECT_EQ(ChooseHistoryDatabase(std::nullopt, "", "s"), "s");
  EXPECT_EQ(ChooseHistoryDatabase(std::nullopt, nullptr, ""), "");
  EXPECT_TRUE(IsHistoryServerUrl("postgresql://u:p@127.0.0.1:5432/db"));
  EXPECT_TRUE(IsHistoryServerUrl("host=db.example dbname=history"));
  EXPECT_FALSE(IsHistoryServerUrl("/var/lib/corva/history.sqlite3"));
}

TEST(HistoryRecorder, ARowIsInTheFileFromTheRunsStartAndCompletedAtItsEnd) {
  TempDir dir;
  const std::string path = dir / "history.sqlite3";
  std::vector<std::string> warnings;
  RunRecord record;
  {
    HistoryRecorder recorder({true, path, "bench-7", "kim", "station"}, [&](const std::string& w) { warnings.push_back(w); });
    record = recorder.NewRun();
    EXPECT_EQ(record.station, "bench-7");
    EXPECT_EQ(record.operatorName, "kim");
    EXPECT_EQ(record.frontEnd, "station");
    EXPECT_FALSE(record.runId.empty());
    recorder.Begin(record);
    recorder.Flush();
    auto store = history::SqliteHistory::Open(path, nullptr);
    ASSERT_TRUE(store);
    auto rows = store->Runs({});
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].runId, record.runId);
    EXPECT_FALSE((*rows)[0].ended) << "a run that goes on has no end time";

    NoteEnd(record, 149, "Upgrade has been completed!", 0);
    recorder.Complete(record);
  }
  auto store = history::SqliteHistory::Open(path, nullptr);
  auto rows = store->Runs({});
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u) << "completing a run writes its row, it adds none";
  EXPECT_TRUE((*rows)[0].ended);
  EXPECT_EQ((*rows)[0].outcome, 149);
  EXPECT_TRUE(warnings.empty());
}

TEST(HistoryRecorder, AFileItCannotUseIsToldOnceAndLeftAsItIs) {
  TempDir dir;
  const std::string path = dir.Write("history.sqlite3", std::vector<uint8_t>(4096, 0x5a));
  const std::string before = test::ReadFile(path);
  std::vector<std::string> warnings;
  {
    HistoryRecorder recorder({true, path, "", "", "cli"}, [&](const std::string& w) { warnings.push_back(w); });
    for (int i = 0; i < 3; ++i) {
      RunRecord record = recorder.NewRun();
      recorder.Begin(record);
      recorder.Complete(record);
    }
    recorder.Flush();
  }
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find(path), std::string::npos) << warnings[0];
  EXPECT_EQ(test::ReadFile(path), before);
}

TEST(HistoryRecorder, NoHistoryMakesNoFile) {
  TempDir dir;
  const std::string path = dir / "history.sqlite3";
  {
    HistoryRecorder recorder({false, path, "", "", "cli"}, nullptr);
    RunRecord record = recorder.NewRun();
    recorder.Begin(record);
    recorder.Complete(record);
    recorder.Flush();
  }
  EXPECT_FALSE(std::ifstream(path).good());
}

std::vector<RunRecord> RowsOf(const std::string& path) {
  auto store = history::SqliteHistory::OpenForReading(path, nullptr);
  if (!store) return {};
  auto rows = store->Runs({});
  return rows ? *rows : std::vector<RunRecord>{};
}

// Each write of a run is a new revision of its row: the row names the dock as soon as the dock is
// identified, and its IMEI as soon as the loader gave it, long before the run ends.
// A whole run as a station writes it: begun, its dock identified, ended well (revisions 1 to 3).
RunRecord RecordWholeRun(HistoryRecorder& recorder) {
  RunRecord record = recorder.NewRun();
  recorder.Begin(record);
  NoteDock(record, MeridoxReport());
  recorder.Update(record);
  NoteEnd(record, 149, "Upgrade has been completed!", 0);
  recorder.Complete(record);
  return record;
}

TEST(HistoryRecorder, TheRowNamesTheDockOnceItIsIdentified) {
  TempDir dir;
  const std::string path = dir / "history.sqlite3";
  HistoryRecorder recorder({true, path, "bench-7", "kim", "cli"}, nullptr);
  RunRecord record = recorder.NewRun();
  recorder.Begin(record);
  recorder.Flush();
  ASSERT_EQ(RowsOf(path).size(), 1u);
  EXPECT_EQ(RowsOf(path)[0].model, std::nullopt);
  EXPECT_EQ(record.revision, 1);

  NoteDock(record, MeridoxReport());
  recorder.Update(record);
  recorder.Flush();
  ASSERT_EQ(RowsOf(path).size(), 1u);
  EXPECT_EQ(RowsOf(path)[0].model, "MERIDOX");
  EXPECT_EQ(RowsOf(path)[0].stackBefore, "1.0.20");
  EXPECT_FALSE(RowsOf(path)[0].ended);

  NoteImei(record, "356938035643809");
  recorder.Update(record);
  recorder.Flush();
  EXPECT_EQ(RowsOf(path)[0].imei, "356938035643809");
  EXPECT_EQ(record.revision, 3);

  NoteEnd(record, 149, "Upgrade has been completed!", 0);
  recorder.Complete(record);
  recorder.Flush();
  EXPECT_EQ(record.revision, 4);
  EXPECT_EQ(RowsOf(path)[0].outcome, 149);
}

// The first open fails (the folder is not there yet); the next record opens it, and both are kept.
TEST(HistoryRecorder, AnOpenThatFailsIsTriedAgainWithTheNextRecord) {
  TempDir dir;
  const std::string folder = dir / "later";
  const std::string path = folder + "/history.sqlite3";
  std::vector<std::string> warnings;
  HistoryRecorder recorder({true, path, "", "", "cli"}, [&](const std::string& w) { warnings.push_back(w); });
  RunRecord record = recorder.NewRun();
  recorder.Begin(record);
  recorder.Flush();
  EXPECT_FALSE(std::filesystem::exists(path));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("its folder does not exist"), std::string::npos) << warnings[0];
  EXPECT_EQ(warnings[0].find("damaged"), std::string::npos) << warnings[0];

  std::filesystem::create_directory(folder);
  NoteEnd(record, 149, "Upgrade has been completed!", 0);
  recorder.Complete(record);
  recorder.Flush();
  const auto rows = RowsOf(path);
  ASSERT_EQ(rows.size(), 1u) << "the run's row, once the file could be opened";
  EXPECT_EQ(rows[0].outcome, 149);
  EXPECT_EQ(warnings.size(), 1u) << "told once";
}

// Another program (the sqlite3 shell) holds the write lock past the program's end: the recorder
// ends within its time whatever the lock, the records wait in the pending file, and the next
// open merges them, each run finished, none twice.
TEST(HistoryRecorder, ALockHeldPastTheEndKeepsEveryRecordAndEndsInTime) {
  TempDir dir;
  const std::string path = dir / "history.sqlite3";
  ASSERT_TRUE(history::SqliteHistory::Open(path, nullptr));
  test::HeldLock lock(path, dir / "lock.fifo");
  ASSERT_TRUE(lock.locked());
  std::vector<std::string> warnings;
  std::set<std::string> ids;
  auto recorder = std::make_unique<HistoryRecorder>(
      HistoryOptions{true, path, "bench-7", "kim", "station"}, [&](const std::string& w) { warnings.push_back(w); });
  for (int i = 0; i < 4; ++i) ids.insert(RecordWholeRun(*recorder).runId);
  const auto last = std::chrono::steady_clock::now();
  recorder.reset();
  const auto ending = std::chrono::steady_clock::now() - last;
  EXPECT_LE(ending, std::chrono::seconds(5)) << "the end of the program waited on the lock";
  EXPECT_TRUE(RowsOf(path).empty()) << "the lock is still held";
  const std::string pending = history::PendingPath(path);
  const auto records = history::PendingRecords(test::ReadFile(pending));
  std::set<std::string> pendingIds;
  for (const RunRecord& r : records) pendingIds.insert(r.runId);
  EXPECT_EQ(pendingIds, ids);
  EXPECT_EQ(records.size(), 12u) << "every write of every run";
  bool told = false;
  for (const std::string& w : warnings) told = told || w.find(pending) != std::string::npos;
  EXPECT_TRUE(told) << "the user is told where the runs wait";

  lock.Release();
  std::string why;
  ASSERT_TRUE(history::SqliteHistory::Open(path, &why)) << why;
  const auto rows = RowsOf(path);
  ASSERT_EQ(rows.size(), 4u);
  for (const RunRecord& r : rows) {
    EXPECT_TRUE(ids.count(r.runId)) << r.runId;
    EXPECT_TRUE(r.ended) << "the newest revision of each run won";
    EXPECT_EQ(r.outcome, 149);
    EXPECT_EQ(r.model, "MERIDOX");
  }
  EXPECT_FALSE(std::filesystem::exists(pending)) << "merged once";
}

// Neither the file nor the pending file beside it can be written (no file may grow: the system's
// limit on a file's size, as a disk that stays full): the program still ends in time, and the
// run's records go to the user as the pending file's lines, which give the run back whole once
// they are added to that file.
TEST(HistoryRecorder, RecordsNoFileCanTakeAreGivenToTheUserAsLinesThatGiveTheRunBack) {
  TempDir dir;
  const std::string path = dir / "history.sqlite3";
  std::vector<std::string> warnings;
  RunRecord record;
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit none = old;
  none.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
  std::chrono::steady_clock::duration ending{};
  {
    auto recorder = std::make_unique<HistoryRecorder>(
        HistoryOptions{true, path, "bench-7", "kim", "station"}, [&](const std::string& w) { warnings.push_back(w); });
    record = RecordWholeRun(*recorder);
    const auto last = std::chrono::steady_clock::now();
    recorder.reset();
    ending = std::chrono::steady_clock::now() - last;
  }
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_LE(ending, std::chrono::seconds(5));
  const std::string pending = history::PendingPath(path);
  std::string told;
  for (const std::string& w : warnings) {
    if (w.find("could not be kept") != std::string::npos) told = w;
  }
  ASSERT_FALSE(told.empty()) << "the user is told";
  EXPECT_NE(told.find(pending), std::string::npos) << told;
  const size_t firstEnd = told.find('\n');
  ASSERT_NE(firstEnd, std::string::npos) << "the records follow the first line: " << told;
  const std::string lines = told.substr(firstEnd + 1) + "\n";
  const auto records = history::PendingRecords(lines);
  ASSERT_EQ(records.size(), 3u) << "every write of the run: " << lines;
  EXPECT_EQ(records.back().runId, record.runId);
  EXPECT_EQ(records.back().revision, 3);

  // The user adds them to the pending file: the next open takes the run in, finished.
  std::ofstream(pending, std::ios::app) << lines;
  std::string why;
  ASSERT_TRUE(history::SqliteHistory::Open(path, &why)) << why;
  const auto rows = RowsOf(path);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].runId, record.runId);
  EXPECT_TRUE(rows[0].ended);
  EXPECT_EQ(rows[0].outcome, 149);
  EXPECT_EQ(rows[0].model, "MERIDOX");
}

#ifdef CORVA_HAVE_POSTGRES
TEST(HistoryRecorder, AServerThatIsAwayKeepsTheRunsInTheOutboxAndHoldsNothingUp) {
  TempDir dir;
  test::EnvScope state("XDG_STATE_HOME", dir.path());  // the outbox: the default file
  std::vector<std::string> warnings;
  // Nothing listens on port 1: the connection is refused at once.
  const std::string url = "postgresql://corva:secret@127.0.0.1:1/history";
  const auto start = std::chrono::steady_clock::now();
  {
    HistoryRecorder recorder({true, url, "", "", "cli", 2}, [&](const std::string& w) { warnings.push_back(w); });
    for (int i = 0; i < 2; ++i) {
      RunRecord record = recorder.NewRun();
      recorder.Begin(record);
      recorder.Complete(record);
    }
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].find("secret"), std::string::npos) << warnings[0];
  ASSERT_EQ(history::DefaultHistoryPath().rfind(dir.path(), 0), 0u);
  auto outbox = history::SqliteHistory::Open(history::DefaultHistoryPath(), nullptr);
  ASSERT_TRUE(outbox);
  auto unsent = outbox->UnsentRuns(1000);
  ASSERT_TRUE(unsent);
  EXPECT_GE(unsent->size(), 2u);
}
#endif

}  // namespace
}  // namespace corva::ui
