// The run history on a real PostgreSQL server (started for the tests by ./run test and CI): two
// stations' outboxes meeting on one server, a server that is down while runs are kept, values
// that never become SQL, and a password that no message shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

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
    if (ServerSchema::ServerUrl().empty()) {
      if (ServerSchema::Required()) FAIL() << "CI starts a PostgreSQL server for these tests (tools/test-postgres.sh)";
      GTEST_SKIP() << "no test server: run through ./run test, which starts one";
    }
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
