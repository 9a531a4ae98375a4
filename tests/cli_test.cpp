// corvadock-cli against corvadock-sim over pseudo-terminals in a port folder: the real engine
// thread, the real serial port, the real simulator process.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "support/process.h"
#include "support/run_harness.h"
#include "support/temp_dir.h"

namespace corva {
namespace {

using test::BinDir;
using test::RunProcess;

struct CliFixture : ::testing::Test {
  test::TempDir dir;
  std::string ports = dir / "ports";

  std::unique_ptr<test::BackgroundProcess> StartSimulator(std::vector<std::string> options = {}) {
    std::vector<std::string> argv = {BinDir() + "/corvadock-sim", "--port-dir", ports,
                                     "--loader-delay", "300", "--boot-delay", "500"};
    argv.insert(argv.end(), options.begin(), options.end());
    auto sim = std::make_unique<test::BackgroundProcess>(argv);
    EXPECT_EQ(sim->FirstLine().rfind(ports + "/corvadock", 0), 0u);
    return sim;
  }
  std::string Stack(const std::string& version) {
    return dir.Write("stack-" + version + ".cbz", pack::MakePackage({{"stack.bin", test::MeridoxStack(version)}}));
  }
  test::ProcessResult Cli(std::vector<std::string> options) {
    std::vector<std::string> argv = {BinDir() + "/corvadock-cli", "--port-dir", ports};
    argv.insert(argv.end(), options.begin(), options.end());
    return RunProcess(argv);
  }
  static std::string LastLine(const std::string& out) {
    std::string text = out;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.find_last_of('\n') + 1);
  }
};

TEST_F(CliFixture, UpgradeSucceedsWithStatusZero) {
  auto sim = StartSimulator();
  const auto run = Cli({"--log", dir / "run.log", Stack("1.0.27")});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(LastLine(run.out), "result 149: Upgrade has been completed!");
  EXPECT_NE(run.out.find("Upgrade is in progress\n"), std::string::npos);
  EXPECT_NE(run.out.find("image 1 of 1 (stack) 100%"), std::string::npos);  // plain progress lines
  const auto log = pack::ReadFile(dir / "run.log");
  ASSERT_TRUE(log.has_value());
  const std::string text(log->begin(), log->end());
  EXPECT_NE(text.find("]T: AT+UPGRADE\n"), std::string::npos);
  EXPECT_NE(text.find("] Initalization.\r\n"), std::string::npos);
}

TEST_F(CliFixture, ARelativePortFolderIsFound) {
  auto sim = StartSimulator();
  const std::string relative = std::filesystem::relative(ports).string();
  ASSERT_NE(relative.front(), '/');
  const auto run = RunProcess({BinDir() + "/corvadock-cli", "--port-dir", relative, Stack("1.0.27")});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(LastLine(run.out), "result 149: Upgrade has been completed!");
}

TEST_F(CliFixture, DowngradeIsRefusedWithStatusOne) {
  auto sim = StartSimulator();
  const auto run = Cli({Stack("1.0.10")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("message 151: Downgrade is not allowed\n"), std::string::npos);
  EXPECT_EQ(LastLine(run.out), "result 151: Downgrade is not allowed");
}

// A dock that already runs the package is not a failure: nothing is written, exit status 5, and
// the result names what the dock runs; -y still writes it again.
TEST_F(CliFixture, NoAnswersTheSameVersionQuestionAndTheDockIsUpToDate) {
  auto sim = StartSimulator();
  const auto run = Cli({"--no", Stack("1.0.20")});
  EXPECT_EQ(run.status, 5);
  EXPECT_NE(run.out.find("question: The same version is already on the CorvaDock. Do you want to upgrade it again? [no]"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(LastLine(run.out), "result 0: nothing written: the dock already runs stack 1.0.20");
  const auto noTerminal = Cli({"--json", Stack("1.0.20")});
  EXPECT_EQ(noTerminal.status, 5);
  EXPECT_NE(noTerminal.out.find(R"("type":"result","id":0,"text":"nothing written: the dock already runs stack 1.0.20","exit":5,"class":"up-to-date")"),
            std::string::npos)
      << noTerminal.out;
  const auto again = Cli({"-y", Stack("1.0.20")});
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(LastLine(again.out), "result 149: Upgrade has been completed!");
}

TEST_F(CliFixture, NoDeviceEndsWithStatusThree) {
  test::TempDir empty;
  const auto run = RunProcess({BinDir() + "/corvadock-cli", "--port-dir", empty.path(), Stack("1.0.27")});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(LastLine(run.out), "result 142: CorvaDock not found");
}

TEST_F(CliFixture, HangUpDuringTheDownloadEndsWithStatusFour) {
  auto sim = StartSimulator({"--fault", "hangup@write:after=1"});
  const auto run = Cli({Stack("1.0.27")});
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(LastLine(run.out), "result 211: USB Connection Error Please reboot your CorvaDock and reconnect the USB");
}

// --log FILE holds the dock's identity like every other log: the user's alone (0600), a file
// that was there made so, and begun afresh.
TEST_F(CliFixture, TheLogFileIsTheUsersAloneAndBegunAfresh) {
  auto sim = StartSimulator();
  const std::string fresh = dir / "fresh.log";
  const std::string old = dir.Write("old.log", {'o', 'l', 'd', '\n'});
  ::chmod(old.c_str(), 0644);
  for (const std::string& log : {fresh, old}) {
    SCOPED_TRACE(log);
    const auto run = Cli({"--no-history", "--identify", "--log", log});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const auto text = pack::ReadFile(log);
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(std::string(text->begin(), text->end()).rfind("old\n", 0), 0u);  // not left in front
    EXPECT_GT(text->size(), 100u);
  }
}

TEST_F(CliFixture, ListsPortsAndRefusesBadUsage) {
  auto sim = StartSimulator({"--devices", "2"});
  const auto list = Cli({"--list-ports"});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.out, ports + "/corvadock1\n" + ports + "/corvadock2\n");
  EXPECT_EQ(Cli({dir / "missing.cbz"}).status, 2);
  EXPECT_EQ(Cli({"--baud", "9600", "x"}).status, 2);
  EXPECT_EQ(Cli({"-y", "-n", "x"}).status, 2);
  const auto version = Cli({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "0.0.8\n");
}

// --help names the history command and where the rest is (the page with the JSON lines, the exit
// classes, the files and the environment), not a page the user does not have.
TEST_F(CliFixture, HelpNamesTheHistoryCommandAndTheManPage) {
  const auto help = RunProcess({BinDir() + "/corvadock-cli", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("\n  history "), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("corvadock-cli history --help"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("JSON OUTPUT in man corvadock-cli"), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("README"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("second stops"), std::string::npos) << "what Ctrl+C does: " << help.out;
}

}  // namespace
}  // namespace corva
