// `corvadock-cli history` as a user types it: every option a sub-command accepts is applied, every
// other one refused before anything is done; prune says what it will delete and asks on a
// terminal; the listing's --limit and --until; reads that never create, migrate or change a file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "history/sqlite_history.h"
#include "support/read_file.h"
#include "support/cli_fixture.h"
#include "support/schema1_file.h"
#include "support/terminal.h"

namespace corva {
namespace {

using history::RunRecord;
using test::BinDir;

RunRecord Run(const std::string& id, const std::string& station, const std::string& imei, const std::string& port,
              int outcome, const std::string& day) {
  RunRecord r;
  r.runId = id;
  r.started = day + "T10:00:00.000Z";
  r.ended = day + "T10:01:00.000Z";
  r.frontEnd = "station";
  r.station = station;
  r.operatorName = "kim";
  r.imei = imei;
  r.port = port;
  r.outcome = outcome;
  r.exitClass = outcome == 149 ? 0 : 1;
  r.revision = 4;
  return r;
}

// Three stations' runs in one file: two docks of s1, one dock seen at s1 and s2, one at s3.
const std::vector<RunRecord>& Runs() {
  static const std::vector<RunRecord> runs = {
      Run("s1-a", "s1", "111", "ttyUSB0", 149, "2026-11-01"), Run("s1-b", "s1", "222", "ttyUSB1", 146, "2026-11-05"),
      Run("s2-a", "s2", "111", "ttyUSB0", 149, "2026-11-10"), Run("s3-a", "s3", "333", "ttyUSB2", 149, "2026-12-20"),
  };
  return runs;
}

struct CliHistoryOptions : test::CliProcessFixture {
  std::string file = dir / "history.sqlite3";
  test::EnvScope stateHome{"XDG_STATE_HOME", dir / "state"};

  void Seed() {
    std::filesystem::remove(file);
    std::filesystem::remove(file + "-wal");
    std::filesystem::remove(file + "-shm");
    auto store = history::SqliteHistory::Open(file, nullptr);
    ASSERT_TRUE(store);
    for (const RunRecord& r : Runs()) ASSERT_TRUE(store->Put(r));
  }
  std::set<std::string> Kept() {
    std::set<std::string> ids;
    auto store = history::SqliteHistory::OpenForReading(file, nullptr);
    if (!store) return ids;
    if (auto rows = store->Runs({})) {
      for (const RunRecord& r : *rows) ids.insert(r.runId);
    }
    return ids;
  }
  test::ProcessResult History(std::vector<std::string> arguments, const std::string& database = {}) {
    std::vector<std::string> argv = {BinDir() + "/corvadock-cli", "history", "--history-db",
                                     database.empty() ? file : database};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test::RunProcess(argv);
  }
};

TEST_F(CliHistoryOptions, PruneAppliesEveryOptionItTakesAndRefusesTheOthers) {
  const std::set<std::string> all = {"s1-a", "s1-b", "s2-a", "s3-a"};
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::set<std::string> kept;
  };
  const Case cases[] = {
      {{"prune", "--before", "2100-01-01", "--station", "s1", "-y"}, 0, {"s2-a", "s3-a"}},
      {{"--station", "s1", "prune", "--before", "2100-01-01", "-y"}, 0, {"s2-a", "s3-a"}},
      {{"prune", "--before", "2100-01-01", "--station", "s1", "--station", "s2", "-y"}, 0, {"s3-a"}},
      {{"--imei", "111", "prune", "--before", "2100-01-01", "-y"}, 0, {"s1-b", "s3-a"}},
      {{"prune", "--before", "2100-01-01", "--port", "ttyUSB1", "-y"}, 0, {"s1-a", "s2-a", "s3-a"}},
      {{"--outcome", "146", "prune", "--before", "2100-01-01", "-y"}, 0, {"s1-a", "s2-a", "s3-a"}},
      {{"--since", "2026-11-06", "prune", "--before", "2100-01-01", "-y"}, 0, {"s1-a", "s1-b"}},
      {{"--until", "2026-11-01", "prune", "--before", "2100-01-01", "-y"}, 0, {"s1-b", "s2-a", "s3-a"}},
      {{"prune", "--before", "2026-11-06", "-y"}, 0, {"s2-a", "s3-a"}},
      {{"prune", "--before", "2026-11-06", "--all-stations", "-y"}, 0, {"s2-a", "s3-a"}},
      // Refused, nothing deleted.
      {{"prune", "--before", "2100-01-01"}, 1, all},  // no terminal to ask on, and no -y
      {{"prune", "--before", "2100-01-01", "--json", "-y"}, 2, all},
      {{"--csv", "prune", "--before", "2100-01-01", "-y"}, 2, all},
      {{"prune", "--before", "2100-01-01", "--limit", "1", "-y"}, 2, all},
      {{"prune", "--before", "2100-01-01", "--all-stations", "--station", "s1", "-y"}, 2, all},
      {{"prune", "--before", "last week", "-y"}, 2, all},
      {{"--since", "yesterday", "prune", "--before", "2100-01-01", "-y"}, 2, all},
      {{"sync", "--imei", "111"}, 2, all},
      {{"--station", "s1", "sync"}, 2, all},
      {{"sync", "--json"}, 2, all},
  };
  for (const Case& c : cases) {
    Seed();
    std::string shown;
    for (const std::string& a : c.arguments) shown += a + " ";
    const auto result = History(c.arguments);
    EXPECT_EQ(result.status, c.status) << shown << "\n" << result.out << result.err;
    EXPECT_EQ(Kept(), c.kept) << shown;
  }
  Seed();
  const auto refused = History({"sync", "--imei", "111", "--station", "s1"});
  EXPECT_NE(refused.err.find("history sync takes no --imei, --station"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("nothing was done"), std::string::npos) << refused.err;
  const auto unasked = History({"prune", "--before", "2100-01-01"});
  EXPECT_NE(unasked.err.find("4 runs of 3 stations that started before 2100-01-01 in " + file + " would be deleted"),
            std::string::npos)
      << unasked.err;
}

TEST_F(CliHistoryOptions, ListingAppliesEveryOption) {
  Seed();
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> ids;  // listed, in order
  };
  const Case cases[] = {
      {{}, {"s3-a", "s2-a", "s1-b", "s1-a"}},
      {{"--limit", "2"}, {"s3-a", "s2-a"}},
      {{"--until", "9999-12-31"}, {"s3-a", "s2-a", "s1-b", "s1-a"}},
      {{"--until", "2026-11-05"}, {"s1-b", "s1-a"}},
      {{"--station", "s1", "--station", "s3"}, {"s3-a", "s1-b", "s1-a"}},
      {{"docks"}, {"s2-a", "s1-b", "s3-a"}},
      {{"docks", "--since", "2026-11-06"}, {"s2-a", "s3-a"}},
      {{"--since", "2026-11-06", "docks"}, {"s2-a", "s3-a"}},
      {{"docks", "--station", "s1"}, {"s1-a", "s1-b"}},
      {{"docks", "--limit", "1"}, {"s2-a"}},
      {{"docks", "--not-stack", "1.0.27", "--port", "ttyUSB2"}, {"s3-a"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("--json");
    std::string shown;
    for (const std::string& a : c.arguments) shown += a + " ";
    const auto result = History(arguments);
    EXPECT_EQ(result.status, 0) << shown << result.err;
    std::vector<std::string> ids;
    for (const auto& line : JsonLines(result.out)) ids.push_back(line["run_id"].string);
    EXPECT_EQ(ids, c.ids) << shown;
  }
  EXPECT_EQ(History({"--limit", "0"}).status, 2);
  EXPECT_EQ(History({"--limit", "many"}).status, 2);
}

// CLI11 lists what it did not expect in the user's order.
TEST_F(CliHistoryOptions, UnexpectedArgumentsAreListedInTheirOrder) {
  Seed();
  const auto history = History({"one", "two", "three"});
  EXPECT_EQ(history.status, 2);
  EXPECT_NE(history.err.find("The following arguments were not expected: one two three"), std::string::npos)
      << history.err;
  const auto run = test::RunProcess({BinDir() + "/corvadock-cli", "--identify", "a", "b", "c"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("The following arguments were not expected: b c"), std::string::npos) << run.err;
}

// On a terminal prune says how many runs of how many stations it will delete, and deletes them
// only when the user says yes.
TEST_F(CliHistoryOptions, PruneOnATerminalAsksFirst) {
  Seed();
  const std::vector<std::string> prune = {BinDir() + "/corvadock-cli", "history", "--history-db", file,
                                          "prune", "--before", "2026-11-06"};
  const auto no = test::RunOnTerminal(prune, "[y/n]", {"maybe", "n"});
  EXPECT_EQ(no.status, 1) << no.screen;
  EXPECT_NE(no.screen.find("Delete 2 runs of 1 station that started before 2026-11-06 in " + file + "? [y/n]"),
            std::string::npos)
      << no.screen;
  EXPECT_NE(no.screen.find("nothing was deleted"), std::string::npos) << no.screen;
  EXPECT_EQ(Kept().size(), 4u);

  const auto yes = test::RunOnTerminal(prune, "[y/n]", {"y"});
  EXPECT_EQ(yes.status, 0) << yes.screen;
  EXPECT_NE(yes.screen.find("2 runs deleted"), std::string::npos) << yes.screen;
  EXPECT_EQ(Kept(), (std::set<std::string>{"s2-a", "s3-a"}));
}

// A read opens the file read-only: it never makes a file that is not there, never migrates one
// of an older schema, never changes its journal mode, and never touches another program's file.
TEST_F(CliHistoryOptions, ReadsNeverCreateMigrateOrChangeAFile) {
  const std::string mistyped = dir / "mistyped.sqlite3";
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"docks"}, {"prune", "--before", "2100-01-01", "-y"}, {"--json"}}) {
    const auto result = History(arguments, mistyped);
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_NE(result.err.find("no history at " + mistyped), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(mistyped));
  }
  // The default file, when no run has made it yet: not made by a read, nor its folder.
  const auto unset = test::RunProcess({BinDir() + "/corvadock-cli", "history"});
  EXPECT_EQ(unset.status, 1);
  EXPECT_NE(unset.err.find("no history at " + dir / "state/corvadock-upgrader/history.sqlite3"), std::string::npos)
      << unset.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "state"));

  // A file of the older schema is read as it is: listed, not migrated, not copied.
  const std::string old = dir / "old.sqlite3";
  ASSERT_TRUE(test::WriteSchema1File(old));
  const std::string oldBytes = test::ReadFile(old);
  const auto listed = History({"--json"}, old);
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("\"run_id\":\"old\""), std::string::npos) << listed.out;
  EXPECT_EQ(test::ReadFile(old), oldBytes);
  EXPECT_FALSE(std::filesystem::exists(old + ".schema1.bak"));

  // A history in the rollback journal's mode stays in it.
  const std::string journal = dir / "journal.sqlite3";
  {
    auto store = history::SqliteHistory::Open(journal, nullptr);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->Put(Runs()[0]));
  }
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(journal.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  const std::string journalBytes = test::ReadFile(journal);
  ASSERT_EQ(journalBytes.substr(18, 2), std::string("\x01\x01", 2)) << "the rollback journal's mode";
  EXPECT_EQ(History({"--json"}, journal).status, 0);
  EXPECT_EQ(History({"docks"}, journal).status, 0);
  EXPECT_EQ(test::ReadFile(journal), journalBytes) << "the file is as it was, its journal mode too";
  EXPECT_FALSE(std::filesystem::exists(journal + "-wal"));

  // Another program's database is named for what it is and left alone.
  const std::string other = dir / "other.sqlite3";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE contacts (name TEXT); INSERT INTO contacts VALUES ('kim');", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  const std::string otherBytes = test::ReadFile(other);
  const auto refused = History({}, other);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("not a history of the upgrader"), std::string::npos) << refused.err;
  EXPECT_EQ(History({"prune", "--before", "2100-01-01", "-y"}, other).status, 1);
  EXPECT_EQ(test::ReadFile(other), otherBytes);
}

}  // namespace
}  // namespace corva
