// Station mode (--all): three simulated docks in one port folder upgraded by one corvadock-cli
// process, each engine on its own port.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <signal.h>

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

TEST_F(Station, NoDockOnAnyPortEndsWithStatusThree) {
  std::filesystem::create_directories(ports);
  const auto run = Cli({"--all", "--log-dir", dir / "logs", Stack("1.0.27")});
  EXPECT_EQ(run.status, 3) << run.out << run.err;
  EXPECT_EQ(Cli({"--all", "--port", "x", Stack("1.0.27")}).status, 2);
}

}  // namespace
}  // namespace corva
