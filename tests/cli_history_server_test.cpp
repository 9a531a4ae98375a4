// corvadock-cli's rows on a real PostgreSQL server (started for the tests by ./run test and CI):
// two stations, each with its own local state, listing each other's runs; a server stopped during
// a run and started again, after which `history sync` brings every row exactly once.
#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "history/history_format.h"
#include "history/sqlite_history.h"
#include "support/cli_fixture.h"
#include "support/fault_proxy.h"
#include "support/server_schema.h"

namespace corva {
namespace {

using test::BinDir;
using test::ServerSchema;

class CliServerHistory : public test::CliProcessFixture {
 protected:
  void SetUp() override {
    CORVA_NEED_TEST_SERVER();
    ASSERT_TRUE(schema_.Make("c")) << "the test server refused a schema of this test's own";
    base_ = schema_.base();
    url_ = schema_.url();
  }
  // corvadock-cli with its own local state folder (a station of its own).
  test::ProcessResult CliAt(const std::string& stateHome, std::vector<std::string> arguments,
                            const std::string& database = {}) {
    std::vector<std::string> argv = {"/usr/bin/env", "XDG_STATE_HOME=" + stateHome};
    // The server's address (with its password) from the environment, as the README advises.
    if (!database.empty()) argv.push_back("CORVADOCK_HISTORY_DB=" + database);
    argv.push_back(BinDir() + "/corvadock-cli");
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test::RunProcess(argv);
  }
  // The run_id and station of every row `history --json` lists.
  std::map<std::string, std::string> Listed(const std::string& stateHome) {
    const auto listed = CliAt(stateHome, {"history", "--history-db", url_, "--json"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    std::map<std::string, std::string> rows;
    for (const auto& line : JsonLines(listed.out)) rows[line["run_id"].string] = line["station"].string;
    return rows;
  }

  test::ServerSchema schema_;
  std::string base_, url_;
};

TEST_F(CliServerHistory, TwoStationsListEachOthersRuns) {
  const std::string package = Stack("1.0.27");
  for (const std::string station : {"north", "south"}) {
    const std::string folder = dir / (station + "-ports");
    test::BackgroundProcess sim({BinDir() + "/corvadock-sim", "--port-dir", folder, "--devices", "2", "--loader-delay",
                                 "300", "--boot-delay", "500"});
    ASSERT_TRUE(sim.NextLine() && sim.NextLine());
    const auto run = CliAt(dir / (station + "-state"), {"--all", "--yes", "--port-dir", folder, "--log-dir",
                                                       dir / (station + "-logs"), "--station", station, package},
                           url_);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
  }
  for (const std::string station : {"north", "south"}) {
    const auto rows = Listed(dir / (station + "-state"));
    std::map<std::string, int> perStation;
    for (const auto& [id, name] : rows) ++perStation[name];
    EXPECT_EQ(perStation, (std::map<std::string, int>{{"north", 2}, {"south", 2}})) << "as " << station << " lists them";
  }
}

TEST_F(CliServerHistory, RowsOfARunWhileTheServerIsDownArriveOnceOnSync) {
  const char* pgDir = std::getenv("CORVA_TEST_PG_DIR");
  ASSERT_TRUE(pgDir) << "the test server's folder";
  const std::string script = std::string(CORVA_SOURCE_DIR) + "/tools/test-postgres.sh";
  const std::string state = dir / "state";
  auto sim = StartSimulator({"--pace"});
  const std::string package =
      dir.Write("big.cbz", pack::MakePackage({{"stack.bin", test::MeridoxStack("1.0.27", 400000)}}));
  test::BackgroundProcess cli({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", "/usr/bin/env", "XDG_STATE_HOME=" + state,
                               BinDir() + "/corvadock-cli", "--port-dir", ports, "--json", "--history-db", url_,
                               package});
  bool writing = false;
  while (auto line = cli.NextLine(60000)) {
    if (line->find("\"type\":\"progress\"") != std::string::npos) {
      writing = true;
      break;
    }
  }
  ASSERT_TRUE(writing) << "the download never started";
  ASSERT_EQ(std::system((script + " pause " + pgDir).c_str()), 0);
  std::string rest;
  while (auto line = cli.NextLine(60000)) rest += *line + "\n";
  const int status = cli.SignalAndWait(0, 60000);
  ASSERT_EQ(std::system((script + " resume " + pgDir).c_str()), 0);
  EXPECT_EQ(status, 0) << rest;
  EXPECT_NE(rest.find("\"type\":\"result\",\"id\":149"), std::string::npos) << rest;
  EXPECT_NE(rest.find("history server"), std::string::npos) << "the user is told: " << rest;

  const auto sync = CliAt(state, {"history", "sync", "--history-db", url_});
  EXPECT_EQ(sync.status, 0) << sync.err;
  EXPECT_EQ(sync.out.rfind("1 runs sent to ", 0), 0u) << sync.out;
  const auto again = CliAt(state, {"history", "sync", "--history-db", url_});
  EXPECT_EQ(again.out.rfind("0 runs sent to ", 0), 0u) << again.out;
  const auto rows = Listed(state);
  ASSERT_EQ(rows.size(), 1u);
  const auto listed = JsonLines(CliAt(state, {"history", "--history-db", url_, "--json"}).out);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["outcome"].number, 149);
  EXPECT_EQ(listed[0]["exit_class"].number, 0);
}

// On the shared server prune deletes only the stations' runs it is told to, and never every
// station's unless asked; `history sync` reports a row the server refuses, and sends the others.
TEST_F(CliServerHistory, PruneOnTheServerTouchesOnlyTheStationsItNames) {
  const std::string state = dir / "state";
  std::filesystem::create_directories(state + "/corvadock-upgrader");
  {
    auto local = history::SqliteHistory::Open(state + "/corvadock-upgrader/history.sqlite3", nullptr);
    ASSERT_TRUE(local);
    int n = 0;
    for (const std::string station : {"s1", "s1", "s2", "s3"}) {
      history::RunRecord r;
      r.runId = station + "-" + std::to_string(n++);
      r.started = "2026-11-0" + std::to_string(n) + "T10:00:00.000Z";
      r.ended = r.started;
      r.frontEnd = "station";
      r.station = station;
      r.imei = station == "s3" ? "refuse-me" : "111";
      r.revision = 4;
      ASSERT_TRUE(local->Put(r));
    }
  }
  // The server's rule refuses one row: the sync names it, exits 1, and the other rows arrive.
  const auto first = CliAt(state, {"history", "sync", "--history-db", url_});
  EXPECT_EQ(first.status, 0) << first.err;
  ASSERT_TRUE(schema_.InSchema("DELETE FROM runs"));
  ASSERT_TRUE(schema_.InSchema("ALTER TABLE runs ADD CONSTRAINT no_test_imei CHECK (imei IS DISTINCT FROM 'refuse-me')"));
  {
    auto local = history::SqliteHistory::Open(state + "/corvadock-upgrader/history.sqlite3", nullptr);
    ASSERT_TRUE(local);
    auto rows = local->Runs({});
    ASSERT_TRUE(rows);
    for (history::RunRecord r : *rows) {
      r.revision = 5;
      ASSERT_TRUE(local->Put(r));
    }
  }
  const auto refused = CliAt(state, {"history", "sync", "--history-db", url_});
  EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
  EXPECT_EQ(refused.out.rfind("3 runs sent to ", 0), 0u) << refused.out;
  EXPECT_NE(refused.err.find("the server refused the run s3-3: "), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("no_test_imei"), std::string::npos) << refused.err;
  ASSERT_TRUE(schema_.InSchema("ALTER TABLE runs DROP CONSTRAINT no_test_imei"));
  EXPECT_EQ(CliAt(state, {"history", "sync", "--history-db", url_}).out.rfind("1 runs sent to ", 0), 0u);
  ASSERT_EQ(Listed(state).size(), 4u);

  const auto unnamed = CliAt(state, {"history", "--history-db", url_, "prune", "--before", "2100-01-01", "-y"});
  EXPECT_EQ(unnamed.status, 2);
  EXPECT_NE(unnamed.err.find("--all-stations"), std::string::npos) << unnamed.err;
  EXPECT_EQ(Listed(state).size(), 4u) << "nothing deleted";
  const auto one = CliAt(state, {"history", "--history-db", url_, "prune", "--before", "2100-01-01", "--station", "s1", "-y"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, "2 runs deleted\n");
  std::map<std::string, int> perStation;
  for (const auto& [id, station] : Listed(state)) ++perStation[station];
  EXPECT_EQ(perStation, (std::map<std::string, int>{{"s2", 1}, {"s3", 1}}));
  const auto all = CliAt(state, {"history", "--history-db", url_, "prune", "--before", "2100-01-01", "--all-stations", "-y"});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_TRUE(Listed(state).empty());
}

// A server that stops answering after the login: `history` and `history sync` end within the
// statement deadline, say so, and exit 1.
TEST_F(CliServerHistory, TheHistoryCommandsEndWhenTheServerStopsAnsweringAfterTheLogin) {
  test::FaultProxy proxy("127.0.0.1", std::atoi(base_.c_str() + base_.find(':', base_.find('@')) + 1));
  proxy.SetStallAfterLogin(true);
  const auto start = std::chrono::steady_clock::now();
  const auto read = CliAt(dir / "state", {"history"}, proxy.Through(url_));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(read.status, 1) << read.err;
  EXPECT_LT(seconds, 14.0);
  EXPECT_NE(read.err.find("no answer within 10 s"), std::string::npos) << read.err;
  EXPECT_GE(proxy.stalledLogins(), 1);

  // A run waiting in this PC's file, for the sync to send.
  const std::string state = dir / "state";
  std::filesystem::create_directories(state + "/corvadock-upgrader");
  {
    auto local = history::SqliteHistory::Open(state + "/corvadock-upgrader/history.sqlite3", nullptr);
    ASSERT_TRUE(local);
    history::RunRecord r;
    r.runId = "waiting-1";
    r.started = "2026-11-01T10:00:00.000Z";
    r.frontEnd = "cli";
    r.revision = 1;
    ASSERT_TRUE(local->Put(r));
  }
  const auto syncStart = std::chrono::steady_clock::now();
  const auto sync = CliAt(state, {"history", "sync"}, proxy.Through(url_));
  EXPECT_EQ(sync.status, 1) << sync.err;
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - syncStart).count(), 14.0);
  EXPECT_NE(sync.err.find("no answer within 10 s"), std::string::npos) << sync.err;
}

// A server that answers and refuses is named as such: a permission taken away is not a server
// that cannot be reached.
TEST_F(CliServerHistory, ARefusedReadSaysWhatTheServerSaid) {
  ASSERT_TRUE(CliAt(dir / "state", {"history"}, url_).status == 0);
  PGconn* conn = PQconnectdb(url_.c_str());
  PGresult* revoke = PQexec(conn, "REVOKE ALL ON corva_schema FROM CURRENT_USER");
  ASSERT_EQ(PQresultStatus(revoke), PGRES_COMMAND_OK) << PQerrorMessage(conn);
  PQclear(revoke);
  PQfinish(conn);
  const auto read = CliAt(dir / "state", {"history"}, url_);
  EXPECT_EQ(read.status, 1);
  EXPECT_EQ(read.err.find("cannot be reached"), std::string::npos) << read.err;
  EXPECT_NE(read.err.find("permission denied"), std::string::npos) << read.err;
}

}  // namespace
}  // namespace corva
