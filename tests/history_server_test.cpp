// The run history on a real PostgreSQL server (started for the tests by ./run test and CI): two
// stations' outboxes meeting on one server, a server that is down while runs are kept, values
// that never become SQL, and a password that no message shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "history/history_format.h"
#include "history/postgres_history.h"
#include "history/sqlite_history.h"
#include "support/process.h"
#include "support/server_schema.h"
#include "support/temp_dir.h"

namespace corva::history {
namespace {

using test::ServerSchema;
using test::TempDir;

// Each test works in a schema of its own on the shared test server, dropped at the end.
class ServerHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    CORVA_NEED_TEST_SERVER();
    ASSERT_TRUE(schema_.Make("t")) << "the test server refused a schema of this test's own";
    base_ = schema_.base();
    url_ = schema_.url();
  }
  std::unique_ptr<PostgresHistory> Server() {
    std::string why;
    auto server = PostgresHistory::Open(url_, 5, &why);
    EXPECT_TRUE(server) << why;
    return server;
  }

  test::ServerSchema schema_;
  std::string base_, url_;
};

// The password of the test server's URL (postgresql://user:password@host:port/db).
std::string Password() {
  std::string url = ServerSchema::ServerUrl();
  size_t at = url.find('@');
  size_t colon = url.find(':', url.find("://") + 3);
  return at == std::string::npos || colon > at ? std::string() : url.substr(colon + 1, at - colon - 1);
}

RunRecord MakeRun(const std::string& id, const std::string& station, const std::string& imei) {
  RunRecord r;
  r.runId = id;
  r.started = "2026-12-16T01:00:00.000Z";
  r.ended = "2026-12-16T01:02:00.000Z";
  r.frontEnd = "station";
  r.appVersion = "0.0.8";
  r.station = station;
  r.operatorName = "kim";
  r.imei = imei;
  r.stackBefore = "1.0.20";
  r.stackAfter = "1.0.27";
  r.outcome = 149;
  r.exitClass = 0;
  r.imagesWritten = {"stack"};
  return r;
}

std::multiset<std::string> Ids(const std::optional<std::vector<RunRecord>>& rows) {
  std::multiset<std::string> ids;
  if (rows) {
    for (const RunRecord& r : *rows) ids.insert(r.runId);
  }
  return ids;
}

TEST_F(ServerHistory, TwoStationsOnOneServerListEachOthersRuns) {
  TempDir one, two;
  auto first = SqliteHistory::Open(one / "h.sqlite3", nullptr);
  auto second = SqliteHistory::Open(two / "h.sqlite3", nullptr);
  ASSERT_TRUE(first && second);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(first->Put(MakeRun("one-" + std::to_string(i), "bench-1", "35693803564380" + std::to_string(i))));
    ASSERT_TRUE(second->Put(MakeRun("two-" + std::to_string(i), "bench-2", "45693803564380" + std::to_string(i))));
  }
  auto server = Server();
  ASSERT_TRUE(server);
  int sent = 0;
  std::string why;
  ASSERT_TRUE(SyncOutbox(*first, *server, &sent, &why)) << why;
  EXPECT_EQ(sent, 3);
  ASSERT_TRUE(SyncOutbox(*second, *server, &sent, &why)) << why;
  EXPECT_EQ(sent, 3);

  // The second station, reading the server, sees the first one's runs and its own.
  auto other = Server();
  ASSERT_TRUE(other);
  EXPECT_EQ(Ids(other->Runs({})).size(), 6u);
  RunFilter bench1;
  bench1.stations = {"bench-1"};
  EXPECT_EQ(Ids(other->Runs(bench1)), (std::multiset<std::string>{"one-0", "one-1", "one-2"}));
  auto docks = other->Docks({}, std::string("1.0.27"));
  ASSERT_TRUE(docks) << other->LastError();
  EXPECT_TRUE(docks->empty()) << "every dock was written to 1.0.27";
  auto rows = other->Runs(bench1);
  ASSERT_TRUE(rows && !rows->empty());
  EXPECT_EQ((*rows)[0].imagesWritten, (std::vector<std::string>{"stack"}));
  EXPECT_FALSE((*rows)[0].identifyOnly);
  EXPECT_EQ((*rows)[0].outcome, 149);
}

TEST_F(ServerHistory, RunsKeptWhileTheServerIsDownArriveOnceWhenItIsBack) {
  const char* dir = std::getenv("CORVA_TEST_PG_DIR");
  ASSERT_TRUE(dir) << "the test server's folder";
  const std::string script = std::string(CORVA_SOURCE_DIR) + "/tools/test-postgres.sh";
  TempDir local;
  auto store = SqliteHistory::Open(local / "h.sqlite3", nullptr);
  ASSERT_TRUE(store);
  auto server = Server();
  ASSERT_TRUE(server);
  ASSERT_TRUE(store->Put(MakeRun("before", "bench-1", "1")));
  SyncReport first;
  ASSERT_TRUE(SyncOutbox(*store, *server, &first, nullptr));

  ASSERT_EQ(std::system((script + " pause " + dir).c_str()), 0);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(store->Put(MakeRun("down-" + std::to_string(i), "bench-1", "1")));
  int sent = -1;
  std::string why;
  EXPECT_FALSE(SyncOutbox(*store, *server, &sent, &why));
  EXPECT_EQ(sent, 0);
  std::string reconnect;
  EXPECT_FALSE(PostgresHistory::Open(url_, 2, &reconnect)) << "the server is down";
  EXPECT_EQ(reconnect.find(Password()), std::string::npos) << "no password in: " << reconnect;
  ASSERT_EQ(std::system((script + " resume " + dir).c_str()), 0);

  server = Server();
  ASSERT_TRUE(server);
  ASSERT_TRUE(SyncOutbox(*store, *server, &sent, &why)) << why;
  EXPECT_EQ(sent, 4);
  ASSERT_TRUE(SyncOutbox(*store, *server, &sent, &why));
  EXPECT_EQ(sent, 0) << "nothing is sent twice once the server has it";
  EXPECT_EQ(Ids(server->Runs({})),
            (std::multiset<std::string>{"before", "down-0", "down-1", "down-2", "down-3"}));
}

TEST_F(ServerHistory, ADocksTextIsAValueNeverSql) {
  auto server = Server();
  ASSERT_TRUE(server);
  RunRecord hostile = MakeRun("x", "bench-1", "1'); DROP TABLE runs; --");
  hostile.model = "MERIDOX\"; DELETE FROM runs; --";
  ASSERT_TRUE(server->Put(hostile)) << server->LastError();
  RunFilter byImei;
  byImei.imei = "1'); DROP TABLE runs; --";
  auto rows = server->Runs(byImei);
  ASSERT_TRUE(rows && rows->size() == 1) << server->LastError();
  EXPECT_EQ((*rows)[0].model, hostile.model);
}

TEST_F(ServerHistory, AWrongPasswordIsReportedWithoutIt) {
  std::string url = base_;
  size_t at = url.find('@');
  size_t colon = url.rfind(':', at);
  ASSERT_NE(at, std::string::npos);
  url.replace(colon + 1, at - colon - 1, "Wr0ngSecretValue");
  std::string why;
  EXPECT_FALSE(PostgresHistory::Open(url, 5, &why));
  EXPECT_EQ(why.find("Wr0ngSecretValue"), std::string::npos) << why;
  EXPECT_NE(why.find("***"), std::string::npos) << why;
}

// A server store whose first upsert waits on its way until the test lets it go: the copy a sender
// read before the run ended, arriving late.
class HeldStore final : public HistoryStore {
 public:
  explicit HeldStore(HistoryStore& inner) : inner_(inner) {}
  PutResult PutRow(const RunRecord& record) override {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!released_) {
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
      }
    }
    return inner_.PutRow(record);
  }
  bool Put(const RunRecord& record) override { return PutRow(record) == PutResult::Written; }
  std::optional<std::vector<RunRecord>> Runs(const RunFilter& filter) override { return inner_.Runs(filter); }
  std::optional<std::vector<RunRecord>> Docks(const RunFilter& filter, const std::optional<std::string>& notStack) override {
    return inner_.Docks(filter, notStack);
  }
  std::optional<PruneCount> CountPrunable(const RunFilter& filter, const std::string& before) override {
    return inner_.CountPrunable(filter, before);
  }
  long long Prune(const RunFilter& filter, const std::string& before) override { return inner_.Prune(filter, before); }
  std::string LastError() const override { return inner_.LastError(); }

  void WaitUntilHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return held_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  HistoryStore& inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false, released_ = false;
};

// Two senders share one outbox (two station processes on one PC, or `history sync` during a
// run): the one that read the run unfinished is held until the other has sent it finished. The
// late copy never takes the finished row back, and the outbox clears only what was sent.
TEST_F(ServerHistory, AStaleCopyNeverTakesAFinishedRowBack) {
  TempDir local;
  const std::string path = local / "h.sqlite3";
  auto station = SqliteHistory::Open(path, nullptr);
  ASSERT_TRUE(station);
  RunRecord run = MakeRun("r", "bench-1", "356938035643809");
  run.ended.reset();
  run.outcome.reset();
  run.exitClass.reset();
  run.revision = 1;
  ASSERT_TRUE(station->Put(run));
  RunRecord finished = MakeRun("r", "bench-1", "356938035643809");
  finished.revision = 2;

  for (const bool secondSender : {true, false}) {
    SCOPED_TRACE(secondSender ? "a second sender sends the end first" : "the end goes with the next sync");
    ASSERT_TRUE(station->Put(run));
    auto senderA = SqliteHistory::Open(path, nullptr);
    auto serverA = Server();
    ASSERT_TRUE(senderA && serverA);
    HeldStore held(*serverA);
    bool okA = false;
    SyncReport reportA;
    std::thread a([&] { okA = SyncOutbox(*senderA, held, &reportA, nullptr); });
    held.WaitUntilHeld();
    // The run ends while the unfinished copy is on its way.
    ASSERT_TRUE(station->Put(finished));
    if (secondSender) {
      auto senderB = SqliteHistory::Open(path, nullptr);
      auto serverB = Server();
      SyncReport reportB;
      std::string why;
      ASSERT_TRUE(SyncOutbox(*senderB, *serverB, &reportB, &why)) << why;
      EXPECT_EQ(reportB.sent, 1);
    }
    held.Release();
    a.join();
    EXPECT_TRUE(okA);
    if (!secondSender) {
      // The late copy was of the run's start: the outbox keeps its end for the next sync.
      auto unsent = station->UnsentRuns(10);
      ASSERT_TRUE(unsent && unsent->size() == 1);
      EXPECT_EQ(unsent->front().revision, finished.revision);
      std::string why;
      ASSERT_TRUE(SyncOutbox(*station, *Server(), &reportA, &why)) << why;
    }
    auto rows = Server()->Runs({});
    ASSERT_TRUE(rows && rows->size() == 1);
    EXPECT_TRUE((*rows)[0].ended) << "the server keeps the finished row";
    EXPECT_EQ((*rows)[0].outcome, 149);
    auto unsent = station->UnsentRuns(10);
    ASSERT_TRUE(unsent);
    EXPECT_TRUE(unsent->empty()) << "nothing waits once the server has the end";
    // For the next round: the server back to the run's start.
    ASSERT_TRUE(schema_.InSchema("DELETE FROM runs"));
    run.revision = finished.revision + 1;
    finished.revision = run.revision + 1;
  }
}

// One odd byte, or a row a DBA's rule refuses, blocks no other row: texts go as valid UTF-8, and
// a refused row waits in the outbox with the server's reason, tried again by every sync.
TEST_F(ServerHistory, ARowTheServerRefusesWaitsAsideAndHoldsBackNoOther) {
  ASSERT_TRUE(Server());
  ASSERT_TRUE(schema_.InSchema("ALTER TABLE runs ADD CONSTRAINT no_test_imei CHECK (imei IS DISTINCT FROM 'refuse-me')"));
  TempDir local;
  auto store = SqliteHistory::Open(local / "h.sqlite3", nullptr);
  ASSERT_TRUE(store);
  RunRecord odd = MakeRun("a-odd", "bench-1", "35693803564380\xff");
  odd.started = "2026-12-16T01:00:00.000Z";
  odd.package = "caf\xe9.cbz";
  RunRecord refused = MakeRun("b-refused", "bench-1", "refuse-me");
  refused.started = "2026-12-16T02:00:00.000Z";
  RunRecord later = MakeRun("c-later", "bench-1", "356938035643810");
  later.started = "2026-12-16T03:00:00.000Z";
  for (RunRecord* r : {&odd, &refused, &later}) {
    r->revision = 4;
    ASSERT_TRUE(store->Put(*r));
  }
  auto server = Server();
  SyncReport report;
  std::string why;
  ASSERT_TRUE(SyncOutbox(*store, *server, &report, &why)) << why;
  EXPECT_EQ(report.sent, 2);
  ASSERT_EQ(report.refused.size(), 1u);
  EXPECT_EQ(report.refused[0].runId, "b-refused");
  EXPECT_NE(report.refused[0].reason.find("no_test_imei"), std::string::npos) << report.refused[0].reason;
  // The odd texts arrived as the local file keeps them, field for field.
  RunFilter oneRun;
  oneRun.imei = "35693803564380\\xff";
  auto there = server->Runs(oneRun);
  ASSERT_TRUE(there && there->size() == 1) << server->LastError();
  auto here = store->Runs(oneRun);
  ASSERT_TRUE(here && here->size() == 1);
  EXPECT_EQ(Cells((*there)[0]), Cells((*here)[0]));
  EXPECT_EQ((*there)[0].package, "caf\\xe9.cbz");
  auto unsent = store->UnsentRuns(10);
  ASSERT_TRUE(unsent && unsent->size() == 1);
  EXPECT_EQ(unsent->front().record.runId, "b-refused");
  ASSERT_TRUE(unsent->front().refused);
  EXPECT_NE(unsent->front().refused->find("no_test_imei"), std::string::npos);

  // Tried again by the next sync; once the rule is gone it goes.
  ASSERT_TRUE(SyncOutbox(*store, *server, &report, &why)) << why;
  EXPECT_EQ(report.sent, 0);
  EXPECT_EQ(report.refused.size(), 1u);
  ASSERT_TRUE(schema_.InSchema("ALTER TABLE runs DROP CONSTRAINT no_test_imei"));
  ASSERT_TRUE(SyncOutbox(*store, *server, &report, &why)) << why;
  EXPECT_EQ(report.sent, 1);
  EXPECT_TRUE(report.refused.empty());
  EXPECT_EQ(Ids(server->Runs({})), (std::multiset<std::string>{"a-odd", "b-refused", "c-later"}));
  unsent = store->UnsentRuns(10);
  ASSERT_TRUE(unsent);
  EXPECT_TRUE(unsent->empty());
}

// The two-role set-up: the tables made by their owner, a station's account with rights on the rows
// alone. The station reads the schema's version and makes nothing; where the tables are not made,
// it says the server refused, not that it cannot be reached.
TEST_F(ServerHistory, AStationAccountWithRightsOnRowsOnlyKeepsAndReadsTheHistory) {
  ASSERT_TRUE(Server()) << "the owner makes the tables";
  const std::string role = "station_" + NewRunId().substr(0, 8);
  const std::string password = NewRunId().substr(0, 18);
  ASSERT_TRUE(schema_.AsSuperuser("CREATE ROLE " + role + " LOGIN PASSWORD '" + password + "'"))
      << "the test server's superuser makes the station's role";
  struct DropRole {
    const test::ServerSchema& schema;
    std::string role;
    ~DropRole() {
      schema.AsSuperuser("DROP OWNED BY " + role);
      schema.AsSuperuser("DROP ROLE " + role);
    }
  } dropRole{schema_, role};
  ASSERT_TRUE(schema_.InSchema("GRANT USAGE ON SCHEMA " + schema_.name() + " TO " + role));
  ASSERT_TRUE(schema_.InSchema("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA " + schema_.name() +
                               " TO " + role));
  std::string stationUrl = base_;
  const size_t scheme = stationUrl.find("://") + 3;
  stationUrl.replace(scheme, stationUrl.find('@') - scheme, role + ":" + password);
  stationUrl += "?options=-csearch_path%3D" + schema_.name();

  std::string why;
  auto station = PostgresHistory::Open(stationUrl, 5, &why);
  ASSERT_TRUE(station) << why;
  TempDir local;
  auto store = SqliteHistory::Open(local / "h.sqlite3", nullptr);
  ASSERT_TRUE(store);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(store->Put(MakeRun("st-" + std::to_string(i), "bench-9", "1")));
  SyncReport report;
  ASSERT_TRUE(SyncOutbox(*store, *station, &report, &why)) << why;
  EXPECT_EQ(report.sent, 3);
  EXPECT_EQ(Ids(station->Runs({})).size(), 3u);
  RunFilter bench9;
  bench9.stations = {"bench-9"};
  auto count = station->CountPrunable(bench9, "2100-01-01");
  ASSERT_TRUE(count) << station->LastError();
  EXPECT_EQ(count->runs, 3);
  EXPECT_EQ(station->Prune(bench9, "2100-01-01"), 3);

  // Where no owner made the tables, the station's account cannot: told as a refusal.
  test::ServerSchema empty;
  ASSERT_TRUE(empty.Make("e"));
  ASSERT_TRUE(empty.InSchema("GRANT USAGE ON SCHEMA " + empty.name() + " TO " + role));
  std::string emptyUrl = stationUrl.substr(0, stationUrl.find('?')) + "?options=-csearch_path%3D" + empty.name();
  ServerTrouble trouble = ServerTrouble::None;
  EXPECT_FALSE(PostgresHistory::Open(emptyUrl, WriteDeadlines(), &why, &trouble));
  EXPECT_EQ(trouble, ServerTrouble::Refused) << why;
  EXPECT_NE(why.find("permission denied"), std::string::npos) << why;
  EXPECT_EQ(why.find(password), std::string::npos) << why;
}

// The command line: `history sync` sends what the PC kept, and `history` with a server reads the
// server; the address is shown with its password hidden.
TEST_F(ServerHistory, TheCommandLineSyncsAndReadsTheServer) {
  TempDir state;
  test::EnvScope stateHome("XDG_STATE_HOME", state.path());
  test::EnvScope noServer("CORVADOCK_HISTORY_DB", "");
  std::filesystem::create_directories(state / "corvadock-upgrader");
  {
    auto local = SqliteHistory::Open(DefaultHistoryPath(), nullptr);
    ASSERT_TRUE(local) << DefaultHistoryPath();
    ASSERT_TRUE(local->Put(MakeRun("cli-1", "bench-1", "356938035643809")));
    ASSERT_TRUE(local->Put(MakeRun("cli-2", "bench-1", "356938035643810")));
  }
  const std::string cli = test::BinDir() + "/corvadock-cli";
  test::ProcessResult noUrl = test::RunProcess({cli, "history", "sync"});
  EXPECT_EQ(noUrl.status, 2) << "sync without a server is a usage error";

  test::ProcessResult sync = test::RunProcess({cli, "history", "--history-db", url_, "sync"});
  EXPECT_EQ(sync.status, 0) << sync.err;
  EXPECT_NE(sync.out.find("2 runs sent"), std::string::npos) << sync.out;
  EXPECT_EQ(sync.out.find(Password()), std::string::npos) << "the password is never shown";
  EXPECT_EQ(sync.err.find(Password()), std::string::npos);

  test::ProcessResult read = test::RunProcess({cli, "history", "--history-db", url_, "--imei", "356938035643810", "--json"});
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_NE(read.out.find("\"run_id\":\"cli-2\""), std::string::npos) << read.out;
  EXPECT_EQ(read.out.find("cli-1"), std::string::npos) << read.out;

  std::string wrong = base_;
  wrong.replace(wrong.find(Password()), Password().size(), "NotThePassword42");
  test::ProcessResult refused = test::RunProcess({cli, "history", "--history-db", wrong});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err.find("NotThePassword42"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("***"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace corva::history
