// The history's connection to a real PostgreSQL server when the way to it or the server itself
// misbehaves: a server that stops answering after the login or at the login, a whole read that
// takes too long, a window closing while its read waits, a session elsewhere holding the schema's
// lock, a server restarted or a connection dropped between two statements, a permission taken
// away and tables of a newer version. The faults come from a proxy of the test's own on 127.0.0.1
// (support/fault_proxy.h) and from the test server's own pause and resume.
#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "history/postgres_connection.h"
#include "history/postgres_history.h"
#include "history/sqlite_history.h"
#include "support/fault_proxy.h"
#include "support/server_schema.h"
#include "support/temp_dir.h"
#include "ui_common/history_recorder.h"

namespace corva::history {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::FaultProxy;
using test::ServerSchema;

// The port of the test server's URL (postgresql://user:password@127.0.0.1:PORT/db).
int PortOf(const std::string& url) {
  const size_t at = url.find('@');
  const size_t colon = url.find(':', at);
  return std::atoi(url.c_str() + colon + 1);
}

RunRecord MakeRun(const std::string& id) {
  RunRecord r;
  r.runId = id;
  r.started = "2026-12-16T01:00:00.000Z";
  r.ended = "2026-12-16T01:02:00.000Z";
  r.frontEnd = "station";
  r.appVersion = "0.0.8";
  r.station = "bench-1";
  r.imei = "356938035643809";
  r.outcome = 149;
  r.exitClass = 0;
  return r;
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A connection of the test's own that holds the schema's lock, as a station stuck in the middle
// of making the tables would.
class LockHolder {
 public:
  explicit LockHolder(const std::string& url) : conn_(PQconnectdb(url.c_str())) {
    PGresult* result = PQexec(conn_, "SELECT pg_advisory_lock(7302113)");
    held_ = PQresultStatus(result) == PGRES_TUPLES_OK;
    PQclear(result);
  }
  ~LockHolder() { PQfinish(conn_); }
  bool held() const { return held_; }

 private:
  PGconn* conn_;
  bool held_ = false;
};

class ServerFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    CORVA_NEED_TEST_SERVER();
    ASSERT_TRUE(schema_.Make("f")) << "the test server refused a schema of this test's own";
    url_ = schema_.url();
    proxy_ = std::make_unique<FaultProxy>("127.0.0.1", PortOf(url_));
    proxied_ = proxy_->Through(url_);
    // The tables are made once, straight on the server.
    std::string why;
    ASSERT_TRUE(PostgresHistory::Open(url_, 5, &why)) << why;
  }
  static ServerDeadlines Short() {
    ServerDeadlines deadlines;
    deadlines.connect = 1s;
    deadlines.statement = 1s;
    return deadlines;
  }
  // A statement on the test's schema, as the test's own account.
  bool InSchema(const std::string& sql) {
    PGconn* conn = PQconnectdb(url_.c_str());
    PGresult* result = PQexec(conn, sql.c_str());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    PQfinish(conn);
    return ok;
  }

  ServerSchema schema_;
  std::string url_, proxied_;
  std::unique_ptr<FaultProxy> proxy_;
};

TEST_F(ServerFaults, AServerThatStopsAnsweringAfterTheLoginIsGivenUpWithinTheStatementDeadline) {
  std::string why;
  auto server = PostgresHistory::Open(proxied_, Short(), &why);
  ASSERT_TRUE(server) << why;
  proxy_->SetStalled(true);
  const auto start = Clock::now();
  EXPECT_FALSE(server->Runs({}));
  EXPECT_LT(SecondsSince(start), 2.5);
  EXPECT_NE(server->LastError().find("no answer within 1 s"), std::string::npos) << server->LastError();
  // The connection was dropped: what follows fails at once instead of waiting again.
  const auto again = Clock::now();
  EXPECT_FALSE(server->Put(MakeRun("late")));
  EXPECT_LT(SecondsSince(again), 0.5);
}

TEST_F(ServerFaults, AServerThatNeverAnswersTheLoginIsGivenUpWithinTheConnectDeadline) {
  proxy_->SetStalled(true);
  std::string why;
  ServerTrouble trouble = ServerTrouble::None;
  const auto start = Clock::now();
  EXPECT_FALSE(PostgresHistory::Open(proxied_, Short(), &why, &trouble));
  EXPECT_LT(SecondsSince(start), 2.5);
  EXPECT_EQ(trouble, ServerTrouble::Late);
  EXPECT_NE(why.find("cannot be reached: no answer within 1 s"), std::string::npos) << why;
}

TEST_F(ServerFaults, AWholeReadEndsAtItsOwnDeadlineHoweverEachStatementFares) {
  ServerDeadlines deadlines = Short();
  deadlines.statement = 5s;
  deadlines.whole = 1500ms;
  std::string why;
  auto server = PostgresHistory::Open(proxied_, deadlines, &why);
  ASSERT_TRUE(server) << why;
  proxy_->SetStalled(true);
  const auto start = Clock::now();
  EXPECT_FALSE(server->Runs({}));
  EXPECT_LT(SecondsSince(start), 2.5);
  EXPECT_NE(server->LastError().find("no answer within 1.5 s in all"), std::string::npos) << server->LastError();
}

TEST_F(ServerFaults, AStopEndsAWaitOnTheServerAtOnce) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  ServerDeadlines deadlines = Short();
  deadlines.statement = 30s;
  deadlines.stop = stop;
  std::string why;
  auto server = PostgresHistory::Open(proxied_, deadlines, &why);
  ASSERT_TRUE(server) << why;
  proxy_->SetStalled(true);
  std::thread closer([stop] {
    std::this_thread::sleep_for(300ms);
    stop->store(true);
  });
  const auto start = Clock::now();
  EXPECT_FALSE(server->Runs({}));
  closer.join();
  EXPECT_LT(SecondsSince(start), 1.0);
  EXPECT_NE(server->LastError().find("stopped"), std::string::npos) << server->LastError();
}

// The lock guards only the making and growing of the tables: a session elsewhere that holds it
// (a station stuck mid-migration, a DBA's shell) holds back no station's reads or writes, and
// one that must make the tables is told within the deadline instead of waiting for ever.
TEST_F(ServerFaults, ASessionHoldingTheSchemaLockHoldsBackNoStation) {
  LockHolder holder(url_);
  ASSERT_TRUE(holder.held());
  std::string why;
  auto start = Clock::now();
  auto server = PostgresHistory::Open(url_, Short(), &why);
  EXPECT_TRUE(server) << why;
  EXPECT_LT(SecondsSince(start), 1.0);
  if (server) {
    EXPECT_TRUE(server->Put(MakeRun("while-locked"))) << server->LastError();
  }

  ServerSchema fresh;
  ASSERT_TRUE(fresh.Make("g"));
  ServerTrouble trouble = ServerTrouble::None;
  start = Clock::now();
  EXPECT_FALSE(PostgresHistory::Open(fresh.url(), Short(), &why, &trouble));
  EXPECT_LT(SecondsSince(start), 2.5);
  EXPECT_NE(why.find("lock"), std::string::npos) << why;
}

TEST_F(ServerFaults, AConnectionDroppedBetweenTwoStatementsIsMadeAgainOnce) {
  std::string why;
  auto server = PostgresHistory::Open(proxied_, Short(), &why);
  ASSERT_TRUE(server) << why;
  ASSERT_TRUE(server->Put(MakeRun("before"))) << server->LastError();
  proxy_->DropAll();
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(server->Put(MakeRun("after"))) << server->LastError();
  auto rows = server->Runs({});
  ASSERT_TRUE(rows) << server->LastError();
  EXPECT_EQ(rows->size(), 2u);
  EXPECT_EQ(proxy_->accepted(), 2) << "one login, and one more after the drop";
}

TEST_F(ServerFaults, AServerRestartedBetweenTwoRunsTakesTheSecondRun) {
  const char* dir = std::getenv("CORVA_TEST_PG_DIR");
  ASSERT_TRUE(dir) << "the test server's folder";
  const std::string script = std::string(CORVA_SOURCE_DIR) + "/tools/test-postgres.sh";
  std::string why;
  auto server = PostgresHistory::Open(url_, 5, &why);
  ASSERT_TRUE(server) << why;
  ASSERT_TRUE(server->Put(MakeRun("first"))) << server->LastError();
  ASSERT_EQ(std::system((script + " pause " + dir + " && " + script + " resume " + dir).c_str()), 0);
  EXPECT_TRUE(server->Put(MakeRun("second"))) << server->LastError();
  auto rows = server->Runs({});
  ASSERT_TRUE(rows) << server->LastError();
  EXPECT_EQ(rows->size(), 2u);
}

// A station keeps its connection from run to run: after a server restart between two runs, the
// second run's row reaches the server at once, not only at the next run or `history sync`.
TEST_F(ServerFaults, AStationsRunAfterAServerRestartReachesTheServerAtOnce) {
  const char* dir = std::getenv("CORVA_TEST_PG_DIR");
  ASSERT_TRUE(dir) << "the test server's folder";
  const std::string script = std::string(CORVA_SOURCE_DIR) + "/tools/test-postgres.sh";
  test::TempDir state;
  test::EnvScope stateHome("XDG_STATE_HOME", state.path());
  std::filesystem::create_directories(state / "corvadock-upgrader");
  auto server = PostgresHistory::Open(url_, 5, nullptr);
  ASSERT_TRUE(server);
  auto finishedOnServer = [&](const std::string& id) {
    for (int i = 0; i < 100; ++i) {
      RunFilter filter;
      auto rows = server->Runs(filter);
      if (rows) {
        for (const RunRecord& r : *rows)
          if (r.runId == id && r.ended) return true;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  };
  std::mutex mutex;
  std::vector<std::string> warnings;
  std::string second;
  {
    ui::HistoryOptions options;
    options.database = url_;
    options.frontEnd = "station";
    ui::HistoryRecorder recorder(options, [&](const std::string& text) {
      std::lock_guard<std::mutex> lock(mutex);
      warnings.push_back(text);
    });
    RunRecord first = recorder.NewRun();
    recorder.Begin(first);
    recorder.Complete(first);
    ASSERT_TRUE(finishedOnServer(first.runId));
    ASSERT_EQ(std::system((script + " pause " + dir + " && " + script + " resume " + dir).c_str()), 0);
    server = PostgresHistory::Open(url_, 5, nullptr);
    ASSERT_TRUE(server);
    RunRecord next = recorder.NewRun();
    second = next.runId;
    recorder.Begin(next);
    recorder.Complete(next);
  }  // the recorder's end gives the sender its turn
  EXPECT_TRUE(finishedOnServer(second));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_TRUE(warnings.empty()) << warnings.front();
}

// A station that ends while the server stalls ends within its bound (the connect time and 5 s),
// its runs left in the outbox, and its sender says nothing once the program is gone.
TEST_F(ServerFaults, AStationEndingWhileTheServerStallsEndsInTimeAndSaysNothingAfter) {
  test::TempDir state;
  test::EnvScope stateHome("XDG_STATE_HOME", state.path());
  std::filesystem::create_directories(state / "corvadock-upgrader");
  proxy_->SetStallAfterLogin(true);
  auto said = std::make_shared<std::atomic<int>>(0);
  const auto start = Clock::now();
  {
    ui::HistoryOptions options;
    options.database = proxied_;
    options.frontEnd = "station";
    options.serverConnectSeconds = 1;
    ui::HistoryRecorder recorder(options, [said](const std::string&) { ++*said; });
    RunRecord run = recorder.NewRun();
    recorder.Begin(run);
    recorder.Complete(run);
  }
  EXPECT_LT(SecondsSince(start), 7.5);
  const int atEnd = said->load();
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(said->load(), atEnd) << "a warning came after the recorder's end";
  EXPECT_GE(proxy_->stalledLogins(), 1);
  auto outbox = SqliteHistory::Open(DefaultHistoryPath(), nullptr);
  ASSERT_TRUE(outbox);
  auto unsent = outbox->UnsentRuns(10);
  ASSERT_TRUE(unsent);
  EXPECT_EQ(unsent->size(), 1u) << "the run waits in the outbox";
}

// What a lost transaction did is gone: its next statement is never sent on a new connection as
// if nothing had happened.
TEST_F(ServerFaults, AConnectionLostInATransactionIsNotMadeAgain) {
  std::string why;
  ServerTrouble trouble;
  auto conn = ServerConnection::Open(proxied_, Short(), &why, &trouble);
  ASSERT_TRUE(conn) << why;
  ASSERT_TRUE(conn->Run("BEGIN").ok()) << conn->Error();
  ASSERT_TRUE(conn->Run("DELETE FROM runs").ok()) << conn->Error();
  proxy_->DropAll();
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(conn->Run("COMMIT").ok());
  EXPECT_EQ(conn->Trouble(), ServerTrouble::Unreachable);
  EXPECT_EQ(proxy_->accepted(), 1);
}

// A server that answers but refuses is not one that cannot be reached.
TEST_F(ServerFaults, APermissionTakenAwayOrNewerTablesAreNamedAsTheyAre) {
  ASSERT_TRUE(InSchema("REVOKE ALL ON corva_schema FROM CURRENT_USER"));
  std::string why;
  ServerTrouble trouble = ServerTrouble::None;
  EXPECT_FALSE(PostgresHistory::Open(url_, Short(), &why, &trouble));
  EXPECT_EQ(trouble, ServerTrouble::Refused);
  EXPECT_EQ(why.find("cannot be reached"), std::string::npos) << why;
  EXPECT_NE(why.find("refused to read the history's tables"), std::string::npos) << why;
  EXPECT_NE(why.find("permission denied"), std::string::npos) << why;

  ASSERT_TRUE(InSchema("GRANT ALL ON corva_schema TO CURRENT_USER"));
  ASSERT_TRUE(InSchema("UPDATE corva_schema SET version = 99"));
  EXPECT_FALSE(PostgresHistory::Open(url_, Short(), &why, &trouble));
  EXPECT_EQ(trouble, ServerTrouble::Refused);
  EXPECT_EQ(why.find("cannot be reached"), std::string::npos) << why;
  EXPECT_NE(why.find("newer version of the upgrader (version 99"), std::string::npos) << why;
}

// A login the server refuses (a wrong password, none at all) is a refusal; one whose connection
// is closed on the way is a server that cannot be reached.
TEST_F(ServerFaults, ALoginRefusedIsToldFromALoginLostOnTheWay) {
  const std::string base = ServerSchema::ServerUrl();
  const size_t at = base.find('@');
  const size_t colon = base.rfind(':', at);
  struct Case {
    std::string url;
    ServerTrouble trouble;
    const char* clause;
  };
  const Case cases[] = {
      {base.substr(0, colon + 1) + "Wr0ngSecretValue" + base.substr(at), ServerTrouble::Refused, "refused the login"},
      {base.substr(0, colon) + base.substr(at), ServerTrouble::Refused, "refused the login"},
  };
  for (const Case& c : cases) {
    std::string why;
    ServerTrouble trouble = ServerTrouble::None;
    EXPECT_FALSE(PostgresHistory::Open(c.url, Short(), &why, &trouble));
    EXPECT_EQ(trouble, c.trouble) << why;
    EXPECT_NE(why.find(c.clause), std::string::npos) << why;
    EXPECT_EQ(why.find("Wr0ngSecretValue"), std::string::npos) << why;
  }
  proxy_->SetRefusing(true);
  std::string why;
  ServerTrouble trouble = ServerTrouble::None;
  EXPECT_FALSE(PostgresHistory::Open(proxied_, Short(), &why, &trouble));
  EXPECT_EQ(trouble, ServerTrouble::Unreachable) << why;
  EXPECT_NE(why.find("cannot be reached"), std::string::npos) << why;
}

}  // namespace
}  // namespace corva::history
