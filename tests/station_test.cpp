// Station mode (--all): three simulated docks in one port folder upgraded by one corvadock-cli
// process, each engine on its own port.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include "support/cli_fixture.h"

namespace corva {
namespace {

using Station = test::CliProcessFixture;

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(Station, ThreeDocksEndWithTheirOwnOutcomesAndTheWorstExitStatus) {
  const std::string good = ports + "/corvadock-good";
  const std::string flat = ports + "/corvadock-flat";
  const std::string vanish = ports + "/corvadock-vanish";
  const std::string flash = dir / "flash";
  std::filesystem::create_directories(flash);
  auto simGood = StartSimulator({"--flash-out", flash}, "corvadock-good");
  auto simFlat = StartSimulator({"--battery", "1"}, "corvadock-flat");
  auto simVanish = StartSimulator({"--fault", "hangup@write:after=1"}, "corvadock-vanish");

  const std::string logs = dir / "logs";
  const std::string firmware = Stack("1.0.27");
  const auto run = Cli({"--all", "--json", "-y", "--log-dir", logs, firmware});
  EXPECT_EQ(run.status, 4) << run.out << run.err;  // the worst class: failed while writing

  std::map<std::string, test::JsonValue> results;
  for (const auto& line : JsonLines(run.out)) {
    ASSERT_EQ(line["port"].kind, test::JsonValue::Kind::String) << "a line without its port";
    if (line["type"].string == "result") results[line["port"].string] = line;
  }
  ASSERT_EQ(results.size(), 3u) << run.out;
  EXPECT_EQ(results[good]["id"].number, IDS_UPGRADE_COMPLETE_2);
  EXPECT_EQ(results[good]["exit"].number, 0);
  EXPECT_EQ(results[flat]["id"].number, IDS_BATTERY_CHARGING_REQUIRED);
  EXPECT_EQ(results[flat]["exit"].number, 1);
  EXPECT_EQ(results[vanish]["exit"].number, 4);

  // Byte for byte on the good dock.
  const auto written = pack::ReadFile(flash + "/corvadock-good-app.bin");
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, test::MeridoxStack("1.0.27"));

  // Each dock has a log of its own, and no engine touched another dock's port.
  for (const std::string& port : {good, flat, vanish}) {
    const std::string name = port.substr(port.find_last_of('/') + 1);
    const std::string log = ReadText(logs + "/" + name + ".log");
    ASSERT_FALSE(log.empty()) << name;
    for (size_t at = log.find(ports + "/"); at != std::string::npos; at = log.find(ports + "/", at + 1)) {
      EXPECT_EQ(log.compare(at, port.size(), port), 0) << name << " names " << log.substr(at, 60);
    }
  }
}

// --watch: a dock plugged in after the start is upgraded; once it comes back from its final
// reboot it is only identified (nothing is written twice); Ctrl+C ends the station.
TEST_F(Station, WatchUpgradesADockPluggedInLaterAndEndsOnCtrlC) {
  std::filesystem::create_directories(ports);
  test::BackgroundProcess cli({test::BinDir() + "/corvadock-cli", "--port-dir", ports, "--watch", "--json", "-y",
                               "--log-dir", dir / "logs", Stack("1.0.27")});
  auto sim = StartSimulator({}, "corvadock-late");
  const std::string port = ports + "/corvadock-late";
  auto nextResult = [&](int timeoutMs) -> std::optional<test::JsonValue> {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      const auto line = cli.NextLine(timeoutMs);
      if (!line) return std::nullopt;
      const auto value = test::ParseJson(*line);
      EXPECT_TRUE(value.has_value()) << *line;
      if (value && (*value)["type"].string == "result") return value;
    }
    return std::nullopt;
  };
  const auto first = nextResult(120000);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ((*first)["port"].string, port);
  EXPECT_EQ((*first)["id"].number, IDS_UPGRADE_COMPLETE_2);
  // The dock's reboot brings its port back: identified, and nothing left to write.
  const auto second = nextResult(30000);
  if (second) {
    EXPECT_EQ((*second)["port"].string, port);
    EXPECT_EQ((*second)["id"].number, 0);
    EXPECT_EQ((*second)["exit"].number, 0);
  }
  EXPECT_EQ(cli.SignalAndWait(SIGINT), 0);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The next line of `type` from a running station (others are kept in `seen`).
std::optional<test::JsonValue> NextOfType(test::BackgroundProcess& cli, const std::string& type, int timeoutMs,
                                          std::vector<test::JsonValue>* seen = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    const auto line = cli.NextLine(timeoutMs);
    if (!line) return std::nullopt;
    const auto value = test::ParseJson(*line);
    EXPECT_TRUE(value.has_value()) << *line;
    if (!value) continue;
    if (seen) seen->push_back(*value);
    if ((*value)["type"].string == type) return value;
  }
  return std::nullopt;
}

// --watch --identify: every dock, the one there at the start and the one plugged in later, is
// identified and its plan reported; none is ever told to switch into its loader.
TEST_F(Station, WatchWithIdentifyReportsEveryDockAndNeverSwitchesOne) {
  std::filesystem::create_directories(ports);
  const std::string earlyTrace = dir / "early.trace";
  const std::string lateTrace = dir / "late.trace";
  auto early = test::StartTracedSimulator(ports, "corvadock-early", earlyTrace);
  test::BackgroundProcess cli({test::BinDir() + "/corvadock-cli", "--port-dir", ports, "--watch", "--identify", "--json",
                               "-y", "--log-dir", dir / "logs", Stack("1.0.27")});
  std::vector<test::JsonValue> lines;
  const auto first = NextOfType(cli, "result", 60000, &lines);
  ASSERT_TRUE(first.has_value());
  auto late = test::StartTracedSimulator(ports, "corvadock-late", lateTrace);
  const auto second = NextOfType(cli, "result", 60000, &lines);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(cli.SignalAndWait(SIGINT), 0);
  early->Stop();
  late->Stop();

  std::map<std::string, test::JsonValue> docks, results;
  for (const auto& line : lines) {
    if (line["type"].string == "dock") docks[line["port"].string] = line;
    if (line["type"].string == "result") results[line["port"].string] = line;
  }
  for (const std::string name : {"corvadock-early", "corvadock-late"}) {
    SCOPED_TRACE(name);
    const std::string port = ports + "/" + name;
    ASSERT_EQ(docks.count(port), 1u);
    EXPECT_TRUE(docks[port]["identify_only"].boolean);
    ASSERT_EQ(docks[port]["plan"].array.size(), 1u);
    const auto& plan = docks[port]["plan"].array[0];
    EXPECT_EQ(plan["kind"].string, "stack");
    EXPECT_EQ(plan["action"].string, "write");
    EXPECT_EQ(plan["old"].string, "1.0.20");
    EXPECT_EQ(plan["new"].string, "1.0.27");
    EXPECT_EQ(results[port]["exit"].number, 0);
    EXPECT_EQ(results[port]["text"].string, "would write stack 1.0.20 -> 1.0.27");
    // The commands as received, in any case.
    std::string trace = ReadText(name == "corvadock-early" ? earlyTrace : lateTrace);
    std::transform(trace.begin(), trace.end(), trace.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_NE(trace.find("rx at+hwver"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("rx at+upapp"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("rx at+upboot"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("rx at+wupg"), std::string::npos) << trace;
  }
}

// --watch: a dock whose write is answered OK but that comes back from its reboot with its old
// version is reported once as a failure, with the versions it reports, and not written again.
TEST_F(Station, WatchReportsOnceADockThatDidNotTakeItsImage) {
  std::filesystem::create_directories(ports);
  const std::string trace = dir / "stubborn.trace";
  auto sim = test::StartTracedSimulator(ports, "corvadock-stubborn", trace, {"--keeps-version"});
  test::BackgroundProcess cli({test::BinDir() + "/corvadock-cli", "--port-dir", ports, "--watch", "--json", "-y",
                               "--log-dir", dir / "logs", Stack("1.0.27")});
  const auto written = NextOfType(cli, "result", 120000);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ((*written)["id"].number, IDS_UPGRADE_COMPLETE_2);
  const auto back = NextOfType(cli, "result", 60000);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ((*back)["text"].string, "the dock still reports 1.0.20 after the write");
  EXPECT_EQ((*back)["exit"].number, 4);
  EXPECT_EQ((*back)["class"].string, "write-failed");
  EXPECT_EQ(cli.SignalAndWait(SIGINT), 4);
  sim->Stop();
  EXPECT_EQ(Count(ReadText(trace), "bytes finished"), 1u) << "written more than once";
}

TEST_F(Station, NoDockOnAnyPortEndsWithStatusThree) {
  std::filesystem::create_directories(ports);
  const auto run = Cli({"--all", "--log-dir", dir / "logs", Stack("1.0.27")});
  EXPECT_EQ(run.status, 3) << run.out << run.err;
  EXPECT_EQ(Cli({"--all", "--port", "x", Stack("1.0.27")}).status, 2);
}

// With no port at all, --json still ends with a result line: about no port, exit 3.
TEST_F(Station, NoPortAtAllStillEndsWithAJsonResult) {
  std::filesystem::create_directories(ports);
  const auto run = Cli({"--all", "--json", "--log-dir", dir / "logs", Stack("1.0.27")});
  EXPECT_EQ(run.status, 3) << run.out << run.err;
  const auto lines = JsonLines(run.out);
  ASSERT_EQ(lines.size(), 1u) << run.out;
  EXPECT_EQ(lines[0]["type"].string, "result");
  EXPECT_EQ(lines[0]["port"].kind, test::JsonValue::Kind::Null);
  EXPECT_EQ(lines[0]["exit"].number, 3);
  EXPECT_EQ(lines[0]["class"].string, "no-device");
}

// The second Ctrl+C stops every dock and says what it stopped: a dock told to switch into its
// loader (here one whose loader erases for a minute) may be half written; a dock still being
// looked for (a port on which nothing answers) was not touched.
TEST_F(Station, ASecondCtrlCSaysWhetherEachDockWasStoppedWhileWriting) {
  auto simErasing = StartSimulator({"--erase-delay", "60000"}, "corvadock-erasing");
  int master = -1;
  int slave = -1;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  const std::string silent = ports + "/corvadock-silent";
  std::filesystem::create_symlink(name, silent);

  test::BackgroundProcess cli({test::BinDir() + "/corvadock-cli", "--port-dir", ports, "--all", "--json", "-y",
                               "--log-dir", dir / "logs", Stack("1.0.27")});
  // Wait for the erasing dock's report: its loader switch follows at once.
  bool reported = false;
  std::vector<test::JsonValue> lines;
  while (!reported) {
    const auto line = cli.NextLine(60000);
    ASSERT_TRUE(line.has_value()) << "the erasing dock was never reported";
    const auto value = test::ParseJson(*line);
    ASSERT_TRUE(value.has_value()) << *line;
    lines.push_back(*value);
    reported = (*value)["type"].string == "dock" && (*value)["port"].string == ports + "/corvadock-erasing";
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // into the loader's erase
  EXPECT_EQ(cli.SignalAndWait(SIGINT, 1000), -1);        // the first: it waits for the running docks
  const int status = cli.SignalAndWait(SIGINT, 60000);
  EXPECT_EQ(status, 4);
  std::map<std::string, test::JsonValue> results;
  while (const auto line = cli.NextLine(2000)) {
    const auto value = test::ParseJson(*line);
    ASSERT_TRUE(value.has_value()) << *line;
    if ((*value)["type"].string == "result") results[(*value)["port"].string] = *value;
  }
  close(master);
  close(slave);
  ASSERT_EQ(results.size(), 2u);
  const auto& erasing = results[ports + "/corvadock-erasing"];
  EXPECT_EQ(erasing["text"].string, "stopped while writing");
  EXPECT_EQ(erasing["exit"].number, 4);
  const auto& quiet = results[silent];
  EXPECT_EQ(quiet["text"].string, "stopped before writing");
  EXPECT_EQ(quiet["exit"].number, 1);
}

}  // namespace
}  // namespace corva
