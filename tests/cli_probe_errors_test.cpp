// A dock that answers every probe "AT" with "ERROR" is probed again at once, for as long as each
// attempt's timer lets it: against the simulator the run still ends in the search's usual time,
// and its log stays small however fast the dock answers. A dock that recovers after thousands of
// such answers hears every probe as before, and is found and written.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/cli_fixture.h"

namespace corva {
namespace {

using Clock = std::chrono::steady_clock;

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

using ProbeErrors = test::CliProcessFixture;

TEST_F(ProbeErrors, ADockThatNeverStopsAnsweringErrorEndsTheSearchInItsTimeWithASmallLog) {
  const std::string trace = dir / "sim.trace";
  auto sim = test::StartTracedSimulator(ports, "corvadock", trace, {"--fault", "error@at:count=all"});
  const auto started = Clock::now();
  const auto run = Cli({"--no-history", "--log", dir / "run.log", Stack("1.0.27")});
  const auto took = Clock::now() - started;
  EXPECT_EQ(run.status, 3) << run.out << run.err;
  EXPECT_NE(run.out.find("result 142: CorvaDock not found"), std::string::npos) << run.out;
  // Six attempts of a second and 0.4 s each, as for a port where nothing answers.
  EXPECT_LT(took, std::chrono::seconds(12));
  const std::string log = ReadText(dir / "run.log");
  EXPECT_LT(log.size(), 64u * 1024) << "the log grew with the dock's speed";
  // One fold for each attempt at the dock's rate, 115200 (at 460800 it hears only noise).
  EXPECT_EQ(Count(log, " lines left out: the last 3 lines above, repeated"), 3u);
  sim->Stop();
  // The dock was probed as fast as it answered.
  EXPECT_GT(Count(ReadText(trace), "fault: ERROR at at"), 1000u);
}

TEST_F(ProbeErrors, ADockThatRecoversHearsEveryProbeAndIsWritten) {
  const std::string trace = dir / "sim.trace";
  auto sim = test::StartTracedSimulator(ports, "corvadock", trace, {"--fault", "error@at:count=2000"});
  const auto run = Cli({"--no-history", "--log", dir / "run.log", Stack("1.0.27")});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  const std::string log = ReadText(dir / "run.log");
  EXPECT_EQ(Count(log, "R: ERROR"), 10u) << "the first ten kept";
  EXPECT_NE(log.find(" lines left out: the last 3 lines above, repeated"), std::string::npos);
  sim->Stop();
  const std::string told = ReadText(trace);
  EXPECT_EQ(Count(told, "fault: ERROR at at"), 2000u);
  EXPECT_GE(Count(told, ": rx AT\n"), 2001u) << "a probe for every ERROR, and the one answered";
}

}  // namespace
}  // namespace corva
