// Every end of corvadock-cli says what it is: with --json a result line for usage errors too,
// --list-ports without a converter, and the last lines of --inspect and --identify.
#include <gtest/gtest.h>

#include "support/cli_fixture.h"

namespace corva {
namespace {

struct CliEnds : test::CliProcessFixture {
  static std::string LastLine(const std::string& out) {
    std::string text = out;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.find_last_of('\n') + 1);
  }
};

TEST_F(CliEnds, EveryUsageErrorEndsWithAJsonResultLine) {
  const std::string firmware = Stack("1.0.27");
  const struct {
    std::vector<std::string> options;
    std::string text;
  } cases[] = {
      {{"--bogus"}, "The following argument was not expected: --bogus"},
      {{"--baud", "9600", firmware}, "--baud: 9600 not in {115200,460800}"},
      {{"-y", "-n", firmware}, "excludes"},
      {{}, "a FIRMWARE file is required"},
      {{dir / "missing.cbz"}, "cannot read the firmware file " + dir / "missing.cbz"},
      {{"--inspect", dir / "missing.cbz"}, "cannot read the firmware file " + dir / "missing.cbz"},
      {{dir.path()}, "a folder, not a firmware file"},
      {{"--trusted-key", dir / "none.pub", firmware}, "--trusted-key " + dir / "none.pub"},
      {{"--all", "--port", "/dev/ttyUSB0", firmware}, "--all and --watch find the ports themselves"},
      {{"--firmware-dir", dir.path(), firmware}, "--firmware-dir chooses the firmware"},
      {{"--firmware-dir", dir.path()}, "--firmware-dir goes with --all, --watch or --identify"},
      {{"--all", "--firmware-dir", dir / "ports-none"}, ""},
      {{"--log", dir / "no-folder/run.log", firmware}, "cannot write the log file"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> options = {"--json", "--no-history"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(options.back());
    const auto run = Cli(options);
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    const auto lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_EQ(lines[0]["type"].string, "result");
    EXPECT_EQ(lines[0]["exit"].number, 2);
    EXPECT_EQ(lines[0]["class"].string, "usage");
    EXPECT_NE(lines[0]["text"].string.find(c.text), std::string::npos) << lines[0]["text"].string;
    EXPECT_FALSE(lines[0]["text"].string.empty());
    EXPECT_FALSE(run.err.empty());  // and said on standard error as before
  }
}

TEST_F(CliEnds, ListPortsWithoutAConverterSaysSoWithStatusThree) {
  test::TempDir empty;
  const auto text = Cli({"--list-ports"}, empty.path());
  EXPECT_EQ(text.status, 3);
  EXPECT_EQ(text.out, "");  // nothing a completion script would offer
  EXPECT_EQ(text.err, "corvadock-cli: no port of an FTDI converter found\n");
  const auto json = Cli({"--json", "--list-ports"}, empty.path());
  EXPECT_EQ(json.status, 3);
  EXPECT_EQ(json.out,
            R"({"type":"result","id":0,"text":"no port of an FTDI converter found","exit":3,"class":"no-device"})" "\n");

  auto sim = StartSimulator({"--devices", "2"});
  const auto two = Cli({"--json", "--list-ports"});
  EXPECT_EQ(two.status, 0);
  const auto lines = JsonLines(two.out);
  ASSERT_EQ(lines.size(), 3u) << two.out;
  EXPECT_EQ(lines[0]["port"].string, ports + "/corvadock1");
  EXPECT_EQ(lines[2]["text"].string, "2 ports");
}

TEST_F(CliEnds, InspectAndIdentifyEndWithTheirOwnLastLine) {
  const std::string package = dir.Write(
      "meridox.cbz", pack::MakePackage({{"boot.bin", test::MeridoxBootloader("4.0.0")},
                                        {"stack.bin", test::MeridoxStack("1.0.27", 150000, 11, "4.0.0")}}));
  const auto inspect = Cli({"--inspect", package});
  EXPECT_EQ(inspect.status, 0);
  EXPECT_EQ(LastLine(inspect.out), "result 0: a run writes bootloader (boot.bin), stack (stack.bin)");

  auto sim = StartSimulator();
  const auto identify = Cli({"--no-history", "--identify", Stack("1.0.27")});
  EXPECT_EQ(identify.status, 0);
  EXPECT_EQ(LastLine(identify.out), "result 0: would write stack 1.0.20 -> 1.0.27");
  const auto same = Cli({"--no-history", "--identify", Stack("1.0.20")});
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(LastLine(same.out), "result 0: nothing to write: the dock already runs stack 1.0.20");
  const auto bare = Cli({"--no-history", "--identify"});
  EXPECT_EQ(bare.status, 0);
  EXPECT_EQ(LastLine(bare.out), "result 0: identified: nothing written");
}

}  // namespace
}  // namespace corva
