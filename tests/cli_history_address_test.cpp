// corvadock-cli and the history's address: a path with "host=" or "dbname=" in it is a file, and
// a server's password given on the command line is taken but warned about, once.
#include <gtest/gtest.h>

#include <filesystem>

#include "history/sqlite_history.h"
#include "support/cli_fixture.h"

namespace corva {
namespace {

using test::BinDir;

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

constexpr const char* kWarning = "the history server's password is on the command line";

struct CliHistoryAddress : test::CliProcessFixture {
  std::string state = dir / "state";
  test::EnvScope stateHome{"XDG_STATE_HOME", state};
};

TEST_F(CliHistoryAddress, APathWithHostOrDbnameInItIsAFile) {
  for (const std::string folder : {"host=bench", "dbname=old", "a b/host=x dbname=y"}) {
    SCOPED_TRACE(folder);
    const std::string path = dir / (folder + "/history.sqlite3");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    {
      auto store = history::SqliteHistory::Open(path, nullptr);
      ASSERT_TRUE(store);
      history::RunRecord run;
      run.runId = "kept-in-" + folder;
      run.started = "2026-12-16T01:00:00.000Z";
      run.frontEnd = "cli";
      ASSERT_TRUE(store->Put(run));
    }
    const auto listed = test::RunProcess({BinDir() + "/corvadock-cli", "history", "--history-db", path, "--json"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("\"run_id\":\"kept-in-" + folder + "\""), std::string::npos) << listed.out;
    EXPECT_EQ(listed.err.find("server"), std::string::npos) << listed.err;
  }
}

TEST_F(CliHistoryAddress, APasswordOnTheCommandLineIsTakenAndWarnedAboutOnce) {
  // Nothing listens on port 1: the address is taken (and fails), and the warning comes first.
  const std::string url = "postgresql://corva:S3cretPw@127.0.0.1:1/corva";
  const auto read = test::RunProcess({BinDir() + "/corvadock-cli", "history", "--history-db", url});
  EXPECT_EQ(read.status, 1);
  EXPECT_EQ(Count(read.err, kWarning), 1u) << read.err;
  EXPECT_NE(read.err.find("~/.pgpass"), std::string::npos) << read.err;
  EXPECT_NE(read.err.find("cannot be reached"), std::string::npos) << read.err;
  EXPECT_EQ(read.err.find("S3cretPw"), std::string::npos) << read.err;

  // From the environment or without a password: no warning.
  const auto fromEnvironment =
      test::RunProcess({"/usr/bin/env", "CORVADOCK_HISTORY_DB=" + url, BinDir() + "/corvadock-cli", "history"});
  EXPECT_EQ(Count(fromEnvironment.err, kWarning), 0u) << fromEnvironment.err;
  const auto noPassword = test::RunProcess(
      {BinDir() + "/corvadock-cli", "history", "--history-db", "postgresql://corva@127.0.0.1:1/corva"});
  EXPECT_EQ(Count(noPassword.err, kWarning), 0u) << noPassword.err;

  // A run: the dock is upgraded as ever, the warning said once.
  auto sim = StartSimulator();
  const auto run = Cli({"--identify", "--history-db", url, Stack("1.0.27")});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(Count(run.err, kWarning), 1u) << run.err;
  EXPECT_EQ(run.err.find("S3cretPw"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace corva
