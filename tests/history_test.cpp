// The run history's SQLite store: rows written twice stay one, the filters and the docks' view,
// values that never become SQL, files it must leave alone, many writers at once, and the formats
// the user reads it in.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "history/history_format.h"
#include "history/sqlite_history.h"
#include "support/json_value.h"
#include "support/temp_dir.h"

namespace corva::history {
namespace {

using test::TempDir;

RunRecord MakeRun(const std::string& id, const std::string& started, const std::string& imei, int outcome) {
  RunRecord r;
  r.runId = id;
  r.started = started;
  r.ended = started;
  r.frontEnd = "cli";
  r.appVersion = "0.0.8";
  r.station = "bench-1";
  r.operatorName = "kim";
  r.port = "ttyUSB0";
  r.imei = imei;
  r.model = "MERIDOX";
  r.stackBefore = "1.0.20";
  r.outcome = outcome;
  r.exitClass = outcome == 149 ? 0 : 4;
  return r;
}

std::vector<std::string> Ids(const std::optional<std::vector<RunRecord>>& rows) {
  std::vector<std::string> ids;
  if (rows) {
    for (const RunRecord& r : *rows) ids.push_back(r.runId);
  }
  return ids;
}

std::vector<std::string> UnsentIds(SqliteHistory& store) {
  std::vector<std::string> ids;
  if (auto rows = store.UnsentRuns(100)) {
    for (const auto& row : *rows) ids.push_back(row.record.runId);
  }
  return ids;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HistoryStore, ARunIsOneRowFromItsStartToItsEnd) {
  TempDir dir;
  std::string why;
  auto store = SqliteHistory::Open(dir / "history.sqlite3", &why);
  ASSERT_TRUE(store) << why;

  RunRecord started = MakeRun("a", "2026-12-16T02:00:00.000Z", "356938035643809", 0);
  started.ended.reset();
  started.outcome.reset();
  started.exitClass.reset();
  ASSERT_TRUE(store->Put(started)) << store->LastError();
  auto rows = store->Runs({});
  ASSERT_TRUE(rows && rows->size() == 1);
  EXPECT_FALSE((*rows)[0].ended) << "a run still going (or killed) has no end";
  EXPECT_FALSE((*rows)[0].outcome);

  RunRecord finished = started;
  finished.ended = "2026-12-16T02:01:00.000Z";
  finished.outcome = 149;
  finished.outcomeText = "Upgrade has been completed!";
  finished.exitClass = 0;
  finished.stackAfter = "1.0.27";
  finished.imagesWritten = {"module", "stack"};
  ASSERT_TRUE(store->Put(finished));
  ASSERT_TRUE(store->Put(finished)) << "the same row sent twice is harmless";
  rows = store->Runs({});
  ASSERT_TRUE(rows && rows->size() == 1);
  const RunRecord& row = (*rows)[0];
  EXPECT_EQ(row.ended, finished.ended);
  EXPECT_EQ(row.outcome, 149);
  EXPECT_EQ(row.imagesWritten, (std::vector<std::string>{"module", "stack"}));
  EXPECT_EQ(row.stackAfter, "1.0.27");
  EXPECT_FALSE(row.bootAfter);
  EXPECT_EQ(row.operatorName, "kim");

  // A later run of the same dock is a row of its own; the first stays.
  ASSERT_TRUE(store->Put(MakeRun("b", "2026-12-16T03:00:00.000Z", "356938035643809", 146)));
  EXPECT_EQ(Ids(store->Runs({})), (std::vector<std::string>{"b", "a"}));
}

TEST(HistoryStore, FiltersSelectNewestFirst) {
  TempDir dir;
  auto store = SqliteHistory::Open(dir / "h.sqlite3", nullptr);
  ASSERT_TRUE(store);
  RunRecord other = MakeRun("d", "2026-12-15T23:59:59.999Z", "111", 149);
  other.port = "ttyUSB1";
  other.station = "bench-2";
  for (const RunRecord& r : {MakeRun("a", "2026-12-14T10:00:00.000Z", "111", 149),
                             MakeRun("b", "2026-12-15T00:00:00.000Z", "222", 146),
                             MakeRun("c", "2026-12-16T08:30:00.000Z", "111", 146), other}) {
    ASSERT_TRUE(store->Put(r));
  }
  struct Case {
    const char* name;
    RunFilter filter;
    std::vector<std::string> ids;
  };
  auto f = [](auto set) {
    RunFilter filter;
    set(filter);
    return filter;
  };
  const Case cases[] = {
      {"everything", {}, {"c", "d", "b", "a"}},
      {"one IMEI", f([](RunFilter& x) { x.imei = "111"; }), {"c", "d", "a"}},
      {"one port", f([](RunFilter& x) { x.port = "ttyUSB1"; }), {"d"}},
      {"one outcome", f([](RunFilter& x) { x.outcome = 146; }), {"c", "b"}},
      {"one station", f([](RunFilter& x) { x.station = "bench-2"; }), {"d"}},
      {"since a day", f([](RunFilter& x) { x.since = "2026-12-15"; }), {"c", "d", "b"}},
      {"until a day takes the whole day", f([](RunFilter& x) { x.until = "2026-12-15"; }), {"d", "b", "a"}},
      {"since and until a time", f([](RunFilter& x) {
         x.since = "2026-12-15T00:00:00";
         x.until = "2026-12-15T12:00";
       }),
       {"b"}},
      {"IMEI and outcome", f([](RunFilter& x) {
         x.imei = "111";
         x.outcome = 149;
       }),
       {"d", "a"}},
      {"a limit", f([](RunFilter& x) { x.limit = 2; }), {"c", "d"}},
      {"text that would be SQL is a value", f([](RunFilter& x) { x.imei = "111' OR '1'='1"; }), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Ids(store->Runs(c.filter)), c.ids) << c.name;

  RunFilter bad;
  bad.since = "last week";
  EXPECT_FALSE(store->Runs(bad));
  EXPECT_NE(store->LastError().find("--since"), std::string::npos);
}

TEST(HistoryStore, TimeBounds) {
  struct Case {
    const char* text;
    bool until;
    std::optional<std::string> bound;
  };
  const Case cases[] = {
      {"2026-12-16", false, "2026-12-16T00:00:00.000Z"},
      {"2026-12-16", true, "2026-12-17T00:00:00.000Z"},
      {"2026-12-31", true, "2027-01-01T00:00:00.000Z"},
      {"2028-02-28", true, "2028-02-29T00:00:00.000Z"},
      {"2026-02-28", true, "2026-03-01T00:00:00.000Z"},
      {"2026-12-16T02:13", false, "2026-12-16T02:13:00.000Z"},
      {"2026-12-16T02:13:19.123Z", true, "2026-12-16T02:13:19.123Z"},
      {"2026-12-16 02:13:19", false, "2026-12-16T02:13:19.000Z"},
      {"2026-02-30", false, std::nullopt},
      {"2026-13-01", false, std::nullopt},
      {"2026-12-16T25:00", false, std::nullopt},
      {"16/12/2026", false, std::nullopt},
      {"2026-12-16'; DROP TABLE runs; --", false, std::nullopt},
      {"", false, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeBound(c.text, c.until), c.bound) << c.text;
}

TEST(HistoryStore, DocksShowEachImeisNewestRunAndTheStackItRunsNow) {
  TempDir dir;
  auto store = SqliteHistory::Open(dir / "h.sqlite3", nullptr);
  ASSERT_TRUE(store);
  RunRecord written = MakeRun("a2", "2026-12-16T01:00:00.000Z", "111", 149);
  written.stackAfter = "1.0.27";
  RunRecord failed = MakeRun("b2", "2026-12-16T01:00:00.000Z", "222", 146);
  failed.stackAfter = "1.0.27";  // chosen but never taken: the dock still runs what it had
  RunRecord upToDate = MakeRun("c1", "2026-12-16T01:00:00.000Z", "333", 150);
  upToDate.stackBefore = "1.0.27";
  upToDate.exitClass = 0;
  RunRecord noImei = MakeRun("x", "2026-12-16T05:00:00.000Z", "", 147);
  noImei.imei.reset();
  for (const RunRecord& r : {MakeRun("a1", "2026-12-15T01:00:00.000Z", "111", 146), written,
                             MakeRun("b1", "2026-12-14T01:00:00.000Z", "222", 149), failed, upToDate, noImei}) {
    ASSERT_TRUE(store->Put(r));
  }
  EXPECT_EQ(Ids(store->Docks(std::nullopt)), (std::vector<std::string>{"a2", "b2", "c1"}));
  EXPECT_EQ(Ids(store->Docks(std::string("1.0.27"))), (std::vector<std::string>{"b2"}));
  EXPECT_EQ(Ids(store->Docks(std::string("1.0.20"))), (std::vector<std::string>{"a2", "c1"}));
  EXPECT_EQ(StackNow(written), "1.0.27");
  EXPECT_EQ(StackNow(failed), "1.0.20");
}

TEST(HistoryStore, PruneDeletesOnlyOlderRuns) {
  TempDir dir;
  auto store = SqliteHistory::Open(dir / "h.sqlite3", nullptr);
  ASSERT_TRUE(store);
  for (const RunRecord& r : {MakeRun("a", "2026-11-30T23:59:59.999Z", "1", 149), MakeRun("b", "2026-12-01T00:00:00.000Z", "1", 149)}) {
    ASSERT_TRUE(store->Put(r));
  }
  EXPECT_EQ(store->Prune("2026-12-01"), 1);
  EXPECT_EQ(Ids(store->Runs({})), (std::vector<std::string>{"b"}));
  EXPECT_EQ(store->Prune("not a date"), -1);
  EXPECT_EQ(UnsentIds(*store), (std::vector<std::string>{"b"})) << "a pruned run leaves the outbox too";
}

TEST(HistoryStore, TheOutboxHoldsEachRunUntilTheServerHasIt) {
  TempDir dir;
  auto store = SqliteHistory::Open(dir / "h.sqlite3", nullptr);
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->Put(MakeRun("a", "2026-12-16T01:00:00.000Z", "1", 149)));
  ASSERT_TRUE(store->Put(MakeRun("b", "2026-12-16T02:00:00.000Z", "1", 149)));
  auto unsent = store->UnsentRuns(10);
  ASSERT_TRUE(unsent && unsent->size() == 2);
  EXPECT_EQ(UnsentIds(*store), (std::vector<std::string>{"a", "b"}));
  // "b" ends while "a" and "b" are on their way: "b" stays, to go again with its end.
  ASSERT_TRUE(store->Put(MakeRun("b", "2026-12-16T02:00:00.000Z", "1", 146)));
  ASSERT_TRUE(store->MarkSent(*unsent));
  EXPECT_EQ(UnsentIds(*store), (std::vector<std::string>{"b"}));
  // A run completed after it was sent goes out again with its end.
  ASSERT_TRUE(store->Put(MakeRun("a", "2026-12-16T01:00:00.000Z", "1", 146)));
  EXPECT_EQ(UnsentIds(*store), (std::vector<std::string>{"a", "b"}));
}

// A file the program cannot use is told about and left byte for byte as it was.
TEST(HistoryStore, AFileItCannotUseIsLeftAlone) {
  TempDir dir;
  std::string garbage = dir.Write("garbage.sqlite3", std::vector<uint8_t>(4096, 0x5a));

  std::string newer = dir / "newer.sqlite3";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(newer.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE runs (run_id TEXT); PRAGMA user_version=99;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  // Damaged past its first page: the header reads, the tables do not.
  std::string damaged = dir / "damaged.sqlite3";
  {
    auto store = SqliteHistory::Open(damaged, nullptr);
    ASSERT_TRUE(store);
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(store->Put(MakeRun("r" + std::to_string(i), "2026-12-16T01:00:00.000Z", "1", 149)));
  }
  {
    std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(4096 * 2);
    std::string noise(4096 * 4, '\xee');
    file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
  }

  for (const std::string& path : {garbage, newer}) {
    std::string before = ReadAll(path);
    std::string why;
    EXPECT_FALSE(SqliteHistory::Open(path, &why)) << path;
    EXPECT_NE(why.find(path), std::string::npos) << why;
    EXPECT_NE(why.find("left as it is"), std::string::npos) << why;
    EXPECT_EQ(ReadAll(path), before) << path;
    EXPECT_FALSE(std::ifstream(path + "-wal").good()) << path;
  }
  std::string before = ReadAll(damaged);
  std::string why;
  auto store = SqliteHistory::Open(damaged, &why);
  if (store) {
    EXPECT_FALSE(store->Runs({})) << "a damaged table is reported, not read as empty";
    EXPECT_FALSE(store->Put(MakeRun("new", "2026-12-16T09:00:00.000Z", "1", 149)));
    store.reset();
  }
  EXPECT_EQ(ReadAll(damaged), before);
}

TEST(HistoryStore, AnOlderFileIsCopiedThenGivenTheNewTables) {
  TempDir dir;
  std::string path = dir / "old.sqlite3";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('kept');", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  std::string why;
  auto store = SqliteHistory::Open(path, &why);
  ASSERT_TRUE(store) << why;
  EXPECT_EQ(store->SchemaVersion(), kSchemaVersion);
  EXPECT_TRUE(store->Put(MakeRun("a", "2026-12-16T01:00:00.000Z", "1", 149)));
  store.reset();

  // The copy holds the file as it was (its tables, version 0), the file itself the old table and
  // the new ones.
  auto scalar = [](const std::string& file, const char* sql) {
    sqlite3* db = nullptr;
    std::string value = "(none)";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
        value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      }
      sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return value;
  };
  const std::string copy = path + ".schema0.bak";
  EXPECT_EQ(scalar(copy, "SELECT text FROM notes"), "kept");
  EXPECT_EQ(scalar(copy, "PRAGMA user_version"), "0");
  EXPECT_EQ(scalar(copy, "SELECT count(*) FROM sqlite_master WHERE name = 'runs'"), "0");
  EXPECT_EQ(scalar(path, "SELECT text FROM notes"), "kept");
  EXPECT_EQ(scalar(path, "PRAGMA user_version"), std::to_string(kSchemaVersion));
  EXPECT_EQ(scalar(path, "SELECT run_id FROM runs"), "a");
}

// Four processes of eight writers each, as four station PCs' runs would write one shared file:
// every row arrives, none fails busy.
TEST(HistoryStore, ManyWritersAtOnceLoseNothing) {
  TempDir dir;
  std::string path = dir / "h.sqlite3";
  ASSERT_TRUE(SqliteHistory::Open(path, nullptr));
  constexpr int kProcesses = 4, kThreads = 8, kRuns = 20;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bool ok = true;
      std::vector<std::thread> threads;
      std::vector<char> results(kThreads, 1);
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
          auto store = SqliteHistory::Open(path, nullptr);
          if (!store) {
            results[t] = 0;
            return;
          }
          for (int i = 0; i < kRuns; ++i) {
            std::string id = std::to_string(p) + "-" + std::to_string(t) + "-" + std::to_string(i);
            RunRecord r = MakeRun(id, "2026-12-16T01:00:00.000Z", id, 0);
            r.ended.reset();
            if (!store->Put(r)) results[t] = 0;
            r.ended = "2026-12-16T01:01:00.000Z";
            if (!store->Put(r)) results[t] = 0;
          }
        });
      }
      for (auto& thread : threads) thread.join();
      for (char r : results) ok = ok && r;
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
  }
  auto store = SqliteHistory::Open(path, nullptr);
  ASSERT_TRUE(store);
  auto rows = store->Runs({});
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), size_t{kProcesses * kThreads * kRuns});
  for (const RunRecord& r : *rows) EXPECT_TRUE(r.ended) << r.runId;
}

TEST(HistoryFormat, CsvCellsAreTextInASpreadsheet) {
  struct Case {
    const char* text;
    const char* cell;
  };
  const Case cases[] = {
      {"MERIDOX", "MERIDOX"},
      {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"+1", "'+1"},
      {"-1+2", "'-1+2"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"a,b", "\"a,b\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"펌웨어 1.0.27", "펌웨어 1.0.27"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CsvCell(c.text), c.cell) << c.text;

  RunRecord r = MakeRun("a", "2026-12-16T01:00:00.000Z", "356938035643809", 149);
  r.model = "=cmd|' /C calc'!A0";
  EXPECT_EQ(CsvHeader().substr(0, 23), "run_id,started,ended,fr");
  std::string row = CsvRow(r);
  EXPECT_NE(row.find(",'=cmd|' /C calc'!A0,"), std::string::npos) << row;
  EXPECT_NE(row.find(",,"), std::string::npos) << "null cells are empty";
}

TEST(HistoryFormat, JsonObjectsCarryTypesAndNulls) {
  RunRecord r = MakeRun("a", "2026-12-16T01:00:00.000Z", "356938035643809", 149);
  r.imagesWritten = {"bootloader", "stack"};
  r.identifyOnly = true;
  r.model = "bad \x01 text \xff";
  auto json = test::ParseJson(JsonObject(r));
  ASSERT_TRUE(json) << JsonObject(r);
  EXPECT_EQ((*json)["run_id"].string, "a");
  EXPECT_TRUE((*json)["usb_serial"].IsNull());
  EXPECT_EQ((*json)["outcome"].number, 149);
  EXPECT_EQ((*json)["exit_class"].number, 0);
  EXPECT_EQ((*json)["identify_only"].kind, test::JsonValue::Kind::Bool);
  ASSERT_EQ((*json)["images_written"].array.size(), 2u);
  EXPECT_EQ((*json)["images_written"][1].string, "stack");
  EXPECT_EQ((*json)["operator"].string, "kim");
}

TEST(HistoryFormat, RunIdsAreVersion4Uuids) {
  std::string a = NewRunId(), b = NewRunId();
  EXPECT_NE(a, b);
  ASSERT_EQ(a.size(), 36u);
  EXPECT_EQ(a[8], '-');
  EXPECT_EQ(a[14], '4');
  EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
  std::string now = IsoUtcNow();
  EXPECT_EQ(TimeBound(now, false), now);
}

}  // namespace
}  // namespace corva::history
