// Station mode's log files (--log-dir): the user's alone, and never written through a link.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "support/cli_fixture.h"

namespace corva {
namespace {

using LogDir = test::CliProcessFixture;

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(LogDir, TheFolderAndFilesAreTheUsersAloneAndAPlantedLinkIsLeftAsItIs) {
  auto sim = StartSimulator();
  const std::string logs = dir / "logs";
  const std::string log = logs + "/corvadock.log";
  const std::string firmware = Stack("1.0.20");  // the dock's own version: nothing to write

  const auto first = Cli({"--all", "--json", "--log-dir", logs, firmware});
  struct stat st;
  ASSERT_EQ(lstat(logs.c_str(), &st), 0) << first.err;
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(lstat(log.c_str(), &st), 0) << first.err;
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(ReadText(log).empty());

  // A link planted in place of the dock's log: the station neither follows nor replaces it.
  const std::string target = dir / "target.txt";
  std::ofstream(target) << "not a log\n";
  ASSERT_EQ(unlink(log.c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), log.c_str()), 0);
  const auto second = Cli({"--all", "--json", "--log-dir", logs, firmware});
  EXPECT_EQ(second.status, first.status) << second.err;
  EXPECT_EQ(ReadText(target), "not a log\n");
  ASSERT_EQ(lstat(log.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(second.err.find(log + ": a symbolic link; left as it is, this dock's log is not written"),
            std::string::npos)
      << second.err;

  // A log file left readable by others (an earlier version made them so) is made the user's alone.
  ASSERT_EQ(unlink(log.c_str()), 0);
  std::ofstream(log) << "earlier\n";
  ASSERT_EQ(chmod(log.c_str(), 0644), 0);
  Cli({"--all", "--json", "--log-dir", logs, firmware});
  ASSERT_EQ(lstat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadText(log).rfind("earlier\n", 0), 0u);  // appended to
}

}  // namespace
}  // namespace corva
