// The run history's SQLite store: rows written twice stay one, the filters and the docks' view,
// values that never become SQL, files it must leave alone, many writers at once, and the formats
// the user reads it in.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "history/history_format.h"
#include "history/pending_runs.h"
#include "history/sqlite_history.h"
#include "support/read_file.h"
#include "support/json_value.h"
#include "support/schema1_file.h"
#include "support/temp_dir.h"

namespace corva::history {
namespace {

using test::TempDir;

RunRecord MakeRun(const std::string& id, const std::string& started, const std::string& imei, int outcome,
                  long long revision = 1) {
  RunRecord r;
  r.runId = id;
  r.revision = revision;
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

// A filter made by `set`, for a table's line.
template <typename Set>
RunFilter f(Set set) {
  RunFilter filter;
  set(filter);
  return filter;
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
  finished.revision = 2;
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

  // The copy of its start, written late (a second writer, a record merged from the pending
  // file), never takes the finished row back.
  ASSERT_TRUE(store->Put(started));
  rows = store->Runs({});
  ASSERT_TRUE(rows && rows->size() == 1);
  EXPECT_EQ((*rows)[0].ended, finished.ended) << "an older revision changes nothing";
  EXPECT_EQ((*rows)[0].outcome, 149);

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
  RunRecord third = MakeRun("e", "2026-12-13T10:00:00.000Z", "333", 149);
  third.station = "bench-3";
  for (const RunRecord& r : {MakeRun("a", "2026-12-14T10:00:00.000Z", "111", 149),
                             MakeRun("b", "2026-12-15T00:00:00.000Z", "222", 146),
                             MakeRun("c", "2026-12-16T08:30:00.000Z", "111", 146), other, third}) {
    ASSERT_TRUE(store->Put(r));
  }
  struct Case {
    const char* name;
    RunFilter filter;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"everything", {}, {"c", "d", "b", "a", "e"}},
      {"one IMEI", f([](RunFilter& x) { x.imei = "111"; }), {"c", "d", "a"}},
      {"one port", f([](RunFilter& x) { x.port = "ttyUSB1"; }), {"d"}},
      {"one outcome", f([](RunFilter& x) { x.outcome = 146; }), {"c", "b"}},
      {"one station", f([](RunFilter& x) { x.stations = {"bench-2"}; }), {"d"}},
      {"two stations", f([](RunFilter& x) { x.stations = {"bench-3", "bench-2"}; }), {"d", "e"}},
      {"since a day", f([](RunFilter& x) { x.since = "2026-12-15"; }), {"c", "d", "b"}},
      {"until a day takes the whole day", f([](RunFilter& x) { x.until = "2026-12-15"; }), {"d", "b", "a", "e"}},
      {"until the last day there is", f([](RunFilter& x) { x.until = "9999-12-31"; }), {"c", "d", "b", "a", "e"}},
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
      {"a limit and a filter", f([](RunFilter& x) {
         x.imei = "111";
         x.limit = 2;
       }),
       {"c", "d"}},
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
      {"9999-12-31", true, "9999-12-31T24:00:00.000Z"},
      {"9999-12-31", false, "9999-12-31T00:00:00.000Z"},
      {"9999-12-30", true, "9999-12-31T00:00:00.000Z"},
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
  EXPECT_EQ(Ids(store->Docks({}, std::nullopt)), (std::vector<std::string>{"a2", "b2", "c1"}));
  EXPECT_EQ(Ids(store->Docks({}, std::string("1.0.27"))), (std::vector<std::string>{"b2"}));
  EXPECT_EQ(Ids(store->Docks({}, std::string("1.0.20"))), (std::vector<std::string>{"a2", "c1"}));
  // The options choose the runs; each dock's newest of them is listed.
  RunFilter since;
  since.since = "2026-12-16";
  EXPECT_EQ(Ids(store->Docks(since, std::nullopt)), (std::vector<std::string>{"a2", "b2", "c1"}));
  RunFilter until;
  until.until = "2026-12-15";
  EXPECT_EQ(Ids(store->Docks(until, std::nullopt)), (std::vector<std::string>{"a1", "b1"})) << "as the docks were then";
  RunFilter oneDock;
  oneDock.imei = "222";
  EXPECT_EQ(Ids(store->Docks(oneDock, std::nullopt)), (std::vector<std::string>{"b2"}));
  RunFilter limited;
  limited.limit = 1;
  EXPECT_EQ(Ids(store->Docks(limited, std::nullopt)), (std::vector<std::string>{"a2"}));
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
  EXPECT_EQ(store->Prune({}, "2026-12-01"), 1);
  EXPECT_EQ(Ids(store->Runs({})), (std::vector<std::string>{"b"}));
  EXPECT_EQ(store->Prune({}, "not a date"), -1);
  EXPECT_EQ(store->LastError().rfind("--before", 0), 0u) << store->LastError();
  EXPECT_EQ(UnsentIds(*store), (std::vector<std::string>{"b"})) << "a pruned run leaves the outbox too";
}

// Prune deletes exactly the runs its options select, and says beforehand how many of how many
// stations that is.
TEST(HistoryStore, PruneAppliesEveryOption) {
  TempDir dir;
  auto store = SqliteHistory::Open(dir / "h.sqlite3", nullptr);
  ASSERT_TRUE(store);
  auto at = [](const std::string& id, const std::string& station, const std::string& imei, int outcome, const char* time) {
    RunRecord r = MakeRun(id, time, imei, outcome);
    r.station = station;
    return r;
  };
  const std::vector<RunRecord> runs = {
      at("s1-old", "s1", "111", 149, "2026-11-01T00:00:00.000Z"), at("s2-old", "s2", "222", 146, "2026-11-02T00:00:00.000Z"),
      at("s3-old", "s3", "111", 149, "2026-11-03T00:00:00.000Z"), at("s1-new", "s1", "111", 149, "2026-12-20T00:00:00.000Z"),
  };
  struct Case {
    const char* name;
    RunFilter filter;
    PruneCount count;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"every station's older runs", {}, {3, 3}, {"s1-new"}},
      {"one station", f([](RunFilter& x) { x.stations = {"s1"}; }), {1, 1}, {"s1-new", "s3-old", "s2-old"}},
      {"two stations", f([](RunFilter& x) { x.stations = {"s1", "s2"}; }), {2, 2}, {"s1-new", "s3-old"}},
      {"one dock", f([](RunFilter& x) { x.imei = "111"; }), {2, 2}, {"s1-new", "s2-old"}},
      {"one outcome", f([](RunFilter& x) { x.outcome = 146; }), {1, 1}, {"s1-new", "s3-old", "s1-old"}},
      {"since a day", f([](RunFilter& x) { x.since = "2026-11-02"; }), {2, 2}, {"s1-new", "s1-old"}},
      {"until a day", f([](RunFilter& x) { x.until = "2026-11-01"; }), {1, 1}, {"s1-new", "s3-old", "s2-old"}},
      {"a station with no runs", f([](RunFilter& x) { x.stations = {"s9"}; }), {0, 0},
       {"s1-new", "s3-old", "s2-old", "s1-old"}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(store->Prune({}, "2100-01-01") >= 0);
    for (const RunRecord& r : runs) ASSERT_TRUE(store->Put(r));
    auto count = store->CountPrunable(c.filter, "2026-12-01");
    ASSERT_TRUE(count) << c.name << ": " << store->LastError();
    EXPECT_EQ(count->runs, c.count.runs) << c.name;
    EXPECT_EQ(count->stations, c.count.stations) << c.name;
    EXPECT_EQ(store->Prune(c.filter, "2026-12-01"), c.count.runs) << c.name;
    EXPECT_EQ(Ids(store->Runs({})), c.kept) << c.name;
  }
  RunFilter bad;
  bad.since = "yesterday";
  EXPECT_FALSE(store->CountPrunable(bad, "2026-12-01"));
  EXPECT_EQ(store->Prune(bad, "2026-12-01"), -1);
  EXPECT_EQ(Ids(store->Runs({})).size(), 4u) << "a bad option deletes nothing";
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
  ASSERT_TRUE(store->Put(MakeRun("b", "2026-12-16T02:00:00.000Z", "1", 146, 2)));
  ASSERT_TRUE(store->MarkSent(*unsent));
  EXPECT_EQ(UnsentIds(*store), (std::vector<std::string>{"b"}));
  // A run completed after it was sent goes out again with its end.
  ASSERT_TRUE(store->Put(MakeRun("a", "2026-12-16T01:00:00.000Z", "1", 146, 2)));
  EXPECT_EQ(UnsentIds(*store), (std::vector<std::string>{"a", "b"}));
  // An older copy of a row already sent puts nothing back in the outbox.
  ASSERT_TRUE(store->MarkSent(*store->UnsentRuns(10)));
  ASSERT_TRUE(store->Put(MakeRun("a", "2026-12-16T01:00:00.000Z", "1", 149, 1)));
  EXPECT_EQ(UnsentIds(*store), (std::vector<std::string>{}));
  // A refused row keeps its place and its reason, until a newer revision of it is written.
  ASSERT_TRUE(store->Put(MakeRun("c", "2026-12-16T03:00:00.000Z", "1", 149, 1)));
  unsent = store->UnsentRuns(10);
  ASSERT_TRUE(unsent && unsent->size() == 1);
  ASSERT_TRUE(store->MarkRefused(unsent->front(), "value too long"));
  unsent = store->UnsentRuns(10);
  ASSERT_TRUE(unsent && unsent->size() == 1);
  EXPECT_EQ(unsent->front().refused, "value too long");
  EXPECT_EQ(unsent->front().revision, 1);
  ASSERT_TRUE(store->Put(MakeRun("c", "2026-12-16T03:00:00.000Z", "1", 149, 2)));
  unsent = store->UnsentRuns(10);
  ASSERT_TRUE(unsent && unsent->size() == 1);
  EXPECT_EQ(unsent->front().refused, std::nullopt);
  EXPECT_EQ(unsent->front().revision, 2);
  // The next batch starts after the last row of the one before.
  ASSERT_TRUE(store->Put(MakeRun("d", "2026-12-16T04:00:00.000Z", "1", 149, 1)));
  auto first = store->UnsentRuns(1);
  ASSERT_TRUE(first && first->size() == 1);
  auto next = store->UnsentRuns(10, &first->front());
  ASSERT_TRUE(next && next->size() == 1);
  EXPECT_EQ(next->front().record.runId, "d");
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
    std::string before = test::ReadFile(path);
    std::string why;
    EXPECT_FALSE(SqliteHistory::Open(path, &why)) << path;
    EXPECT_NE(why.find(path), std::string::npos) << why;
    EXPECT_NE(why.find("left as it is"), std::string::npos) << why;
    EXPECT_EQ(test::ReadFile(path), before) << path;
    EXPECT_FALSE(std::ifstream(path + "-wal").good()) << path;
  }
  std::string before = test::ReadFile(damaged);
  std::string why;
  auto store = SqliteHistory::Open(damaged, &why);
  if (store) {
    EXPECT_FALSE(store->Runs({})) << "a damaged table is reported, not read as empty";
    EXPECT_FALSE(store->Put(MakeRun("new", "2026-12-16T09:00:00.000Z", "1", 149)));
    store.reset();
  }
  EXPECT_EQ(test::ReadFile(damaged), before);
}

std::string Scalar(const std::string& file, const char* sql) {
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
}

TEST(HistoryStore, AnOlderFileIsCopiedThenGivenTheNewTables) {
  TempDir dir;
  std::string path = dir / "old.sqlite3";
  ASSERT_TRUE(test::WriteSchema1File(path));
  std::string why;
  auto store = SqliteHistory::Open(path, &why);
  ASSERT_TRUE(store) << why;
  EXPECT_EQ(store->SchemaVersion(), kSchemaVersion);
  EXPECT_TRUE(store->Put(MakeRun("a", "2026-12-16T01:00:00.000Z", "1", 149)));
  // The old row waits in the outbox as the revision it now has (a finished row: 2).
  auto unsent = store->UnsentRuns(10);
  ASSERT_TRUE(unsent && unsent->size() == 2);
  EXPECT_EQ(unsent->front().record.runId, "old");
  EXPECT_EQ(unsent->front().revision, 2);
  store.reset();

  // The copy holds the file as it was (schema 1), the file itself the old row and the new schema,
  // marked as ours.
  const std::string copy = path + ".schema1.bak";
  EXPECT_EQ(Scalar(copy, "PRAGMA user_version"), "1");
  EXPECT_EQ(Scalar(copy, "SELECT count(*) FROM runs"), "1");
  EXPECT_EQ(Scalar(copy, "PRAGMA application_id"), "0");
  EXPECT_EQ(Scalar(path, "PRAGMA user_version"), std::to_string(kSchemaVersion));
  EXPECT_EQ(Scalar(path, "PRAGMA application_id"), std::to_string(kApplicationId));
  EXPECT_EQ(Scalar(path, "SELECT revision FROM runs WHERE run_id = 'old'"), "2");
  EXPECT_EQ(Scalar(path, "SELECT count(*) FROM runs"), "2");

  // Opened again, a migrated file is copied no more.
  std::filesystem::remove(copy);
  ASSERT_TRUE(SqliteHistory::Open(path, &why)) << why;
  EXPECT_FALSE(std::filesystem::exists(copy));
}

// A file of another program's, given as the history, never gets tables of ours; an empty file
// and a new one become histories, marked as ours; nothing is copied that is not a history.
TEST(HistoryStore, TablesAreAddedOnlyToAFileOfOurs) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* sql;  // what the other program wrote; null: an empty file
    bool becomesHistory;
  };
  const Case cases[] = {
      {"another program's tables", "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('kept');", false},
      {"another program's runs table", "CREATE TABLE runs (run_id TEXT); PRAGMA user_version=1;", false},
      {"another program's mark", "PRAGMA application_id=1234; CREATE TABLE t (x);", false},
      {"only a version", "PRAGMA user_version=5;", false},
      {"an empty file", nullptr, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = dir / ("f" + std::to_string(n++) + ".sqlite3");
    if (c.sql) {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK) << c.name;
      sqlite3_close(db);
    } else {
      std::ofstream(path).flush();
    }
    const std::string before = test::ReadFile(path);
    std::string why;
    bool lasting = false;
    SqliteHistory::OpenOptions options;
    options.lasting = &lasting;
    auto store = SqliteHistory::Open(path, &why, options);
    EXPECT_EQ(store != nullptr, c.becomesHistory) << c.name << ": " << why;
    if (c.becomesHistory) {
      EXPECT_EQ(Scalar(path, "PRAGMA application_id"), std::to_string(kApplicationId)) << c.name;
      continue;
    }
    EXPECT_TRUE(lasting) << c.name;
    EXPECT_NE(why.find("not a history of the upgrader"), std::string::npos) << c.name << ": " << why;
    EXPECT_NE(why.find("left as it is"), std::string::npos) << why;
    EXPECT_EQ(test::ReadFile(path), before) << c.name;
    for (const char* beside : {"-wal", "-journal", ".schema0.bak", ".schema1.bak"}) {
      EXPECT_FALSE(std::filesystem::exists(path + beside)) << c.name << beside;
    }
    EXPECT_FALSE(SqliteHistory::OpenForReading(path, &why)) << c.name;
  }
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
            ++r.revision;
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

// Station processes started together on a history that is not there yet: each keeps every row,
// the tables are made once, and no copy is made of a file that held no older schema.
TEST(HistoryStore, ProcessesStartedTogetherOnAMissingFileAllKeepTheirRows) {
  constexpr int kRounds = 6, kProcesses = 6;
  for (int round = 0; round < kRounds; ++round) {
    TempDir dir;
    const std::string path = dir / "h.sqlite3";
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        close(go[1]);
        char byte;
        (void)!read(go[0], &byte, 1);  // all start when the parent lets go
        auto store = SqliteHistory::Open(path, nullptr);
        const std::string id = std::to_string(p);
        _exit(store && store->Put(MakeRun(id, "2026-12-16T01:00:00.000Z", id, 149)) ? 0 : 1);
      }
      children.push_back(pid);
    }
    close(go[0]);
    close(go[1]);
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a process kept no row, round " << round;
    }
    auto store = SqliteHistory::OpenForReading(path, nullptr);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->SchemaVersion(), kSchemaVersion);
    auto rows = store->Runs({});
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), size_t{kProcesses}) << "round " << round;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      EXPECT_EQ(entry.path().string().find(".bak"), std::string::npos) << entry.path();
    }
  }
}

// A record kept in the pending file comes back as it was, its revision too; a line cut short by
// a kill, or one that is not a record, is left out.
TEST(HistoryStore, PendingLinesHoldTheWholeRecord) {
  RunRecord r = MakeRun("a", "2026-12-16T01:00:00.000Z", "356938035643809", 149, 3);
  r.imagesWritten = {"module", "stack"};
  r.identifyOnly = true;
  r.usbSerial.reset();
  r.package = "펌웨어 1.0.27.cbz";
  r.outcomeText = "Upgrade has been completed!";
  const std::string line = PendingLine(r);
  ASSERT_EQ(line.back(), '\n');
  auto back = FromPendingLine(line.substr(0, line.size() - 1));
  ASSERT_TRUE(back);
  EXPECT_EQ(Cells(*back), Cells(r));
  EXPECT_EQ(back->revision, 3);
  const std::string text = line + "not a record\n" + "{\"run_id\":\"x\"}\n" + line.substr(0, line.size() / 2);
  const auto records = PendingRecords(text);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].runId, "a");
  EXPECT_EQ(RunsIn({r, r, MakeRun("b", "2026-12-16T01:00:00.000Z", "1", 149)}), 2u);
}

// Every text of a row is stored as valid UTF-8, as the terminal shows it: a dock's bytes and a
// Latin-1 file name read back as the same text from the file, the JSON and the CSV.
TEST(HistoryStore, TextsAreStoredAsValidUtf8) {
  TempDir dir;
  auto store = SqliteHistory::Open(dir / "h.sqlite3", nullptr);
  ASSERT_TRUE(store);
  RunRecord r = MakeRun("a", "2026-12-16T01:00:00.000Z", "35693803564380\xff", 149);
  r.package = "caf\xe9.cbz";
  r.model = "MERIDOX\x1b[2J";
  ASSERT_TRUE(store->Put(r));
  auto rows = store->Runs({});
  ASSERT_TRUE(rows && rows->size() == 1);
  EXPECT_EQ((*rows)[0].imei, "35693803564380\\xff");
  EXPECT_EQ((*rows)[0].package, "caf\\xe9.cbz");
  EXPECT_EQ((*rows)[0].model, "MERIDOX\x1b[2J") << "a control character is text; the views escape it";
  auto json = test::ParseJson(JsonObject(r));
  ASSERT_TRUE(json);
  EXPECT_EQ((*json)["imei"].string, "35693803564380\\xff") << "the JSON of a row as the file keeps it";
  EXPECT_NE(CsvRow(r).find(",35693803564380\\xff,MERIDOX\\x1b[2J,"), std::string::npos) << CsvRow(r);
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
      {"\tx", "\\x09x"},
      {"a,b", "\"a,b\""},
      {"line\nbreak", "line\\x0abreak"},
      {"\x1b[2J356938035643809", "\\x1b[2J356938035643809"},
      {"caf\xe9", "caf\\xe9"},
      {"=\x1b[2J", "'=\\x1b[2J"},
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

namespace corva::history {
namespace {

// A history of the first version (runs without the signature's columns) gains the two columns
// and keeps its rows; a run written after it keeps its key and verdict.
TEST(HistoryStore, TheFirstVersionsFileGainsTheSignatureColumns) {
  test::TempDir dir;
  const std::string path = dir / "history.sqlite3";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const char* v1 =
        "CREATE TABLE runs (run_id TEXT PRIMARY KEY NOT NULL, started TEXT NOT NULL, ended TEXT, front_end TEXT NOT NULL,"
        " app_version TEXT, station TEXT, \"operator\" TEXT, port TEXT, usb_serial TEXT, imei TEXT, model TEXT,"
        " stack_before TEXT, boot_before TEXT, module_before TEXT, stack_after TEXT, boot_after TEXT,"
        " module_after TEXT, images_written TEXT, package TEXT, package_sha256 TEXT, outcome INTEGER,"
        " outcome_text TEXT, exit_class INTEGER, identify_only INTEGER NOT NULL DEFAULT 0, log_path TEXT);"
        "CREATE TABLE outbox (run_id TEXT PRIMARY KEY NOT NULL, revision INTEGER NOT NULL DEFAULT 1);"
        "INSERT INTO runs (run_id, started, front_end) VALUES ('old', '2026-12-01T00:00:00.000Z', 'cli');"
        "PRAGMA user_version=1;";
    ASSERT_EQ(sqlite3_exec(db, v1, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  std::string why;
  auto store = SqliteHistory::Open(path, &why);
  ASSERT_TRUE(store) << why;
  EXPECT_EQ(store->SchemaVersion(), kSchemaVersion);
  RunRecord signedRun = MakeRun("new", "2026-12-16T01:00:00.000Z", "1", 149);
  signedRun.signatureKey = "3E9089D72934D640";
  signedRun.signature = "verified";
  ASSERT_TRUE(store->Put(signedRun));
  const auto runs = store->Runs(RunFilter{});
  ASSERT_TRUE(runs.has_value());
  ASSERT_EQ(runs->size(), 2u);
  for (const RunRecord& r : *runs) {
    SCOPED_TRACE(r.runId);
    if (r.runId == "old") {
      EXPECT_FALSE(r.signatureKey.has_value());
      EXPECT_FALSE(r.signature.has_value());
    } else {
      EXPECT_EQ(r.signatureKey, "3E9089D72934D640");
      EXPECT_EQ(r.signature, "verified");
    }
  }
}

}  // namespace
}  // namespace corva::history
