// A whole run's wall time split into transfers, the dock's own time and the host's waiting: the
// reading of the simulator's record of its states, and the record the simulated dock keeps.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "bench/whole_run.h"
#include "support/run_harness.h"

namespace corva {
namespace {

using bench::Interval;

TEST(WholeRunSplit, CoveredSecondsCountOverlapsOnceAndClipToTheRun) {
  struct Case {
    std::vector<Interval> intervals;
    double from, to, seconds;
  };
  const std::vector<Case> cases = {
      {{}, 0, 10, 0},
      {{{1, 3}}, 0, 10, 2},
      {{{1, 3}, {2, 5}}, 0, 10, 4},       // overlapping
      {{{6, 8}, {1, 2}}, 0, 10, 3},       // out of order
      {{{-5, 2}, {9, 20}}, 0, 10, 3},     // clipped at both ends
      {{{12, 15}}, 0, 10, 0},             // after the run
      {{{1, 9}, {2, 3}, {4, 5}}, 0, 10, 8},  // nested
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(bench::CoveredSeconds(c.intervals, c.from, c.to), c.seconds);
}

TEST(WholeRunSplit, TheDocksRecordIsReadPerDockAndAnOpenIntervalRunsToTheEnd) {
  std::istringstream record(
      "[2026/12/15 10:00:01.000] corvadock1 begin reboot\n"
      "[2026/12/15 10:00:01.500] corvadock2 begin reboot\n"
      "[2026/12/15 10:00:02.500] corvadock1 end reboot\n"
      "[2026/12/15 10:00:03.000] corvadock1 begin module restart\n"
      "[2026/12/15 10:00:05.000] corvadock1 end module restart\n"
      "not a line of the record\n"
      "[2026/12/15 10:00:06.000] corvadock1 end loader erase\n"  // an end without its begin
      "[2026/12/15 10:00:07.000] corvadock1 begin reboot\n");    // never returns
  const double base = *bench::TimeStampSeconds("[2026/12/15 10:00:00.000]");
  const auto dock1 = bench::ReadDockStates(record, "corvadock1", base + 9);
  double total = 0;
  for (const auto& [a, b] : dock1) total += b - a;
  EXPECT_EQ(dock1.size(), 3u);
  EXPECT_NEAR(total, 1.5 + 2 + 2, 1e-6);
}

TEST(WholeRunSplit, TheRestOfTheRunIsTheHostsWaiting) {
  bench::LogFigures log;
  log.startAt = 100;
  log.resultAt = 140;
  log.transferSpans = {{110, 120}, {125, 135}};
  // The dock's own time: a reboot between the transfers and one overlapping the second transfer.
  const std::vector<Interval> dock = {{120, 123}, {133, 137}};
  bench::WholeRunSplit split;
  ASSERT_TRUE(bench::SplitWholeRun(log, dock, &split));
  EXPECT_DOUBLE_EQ(split.runSeconds, 40);
  EXPECT_DOUBLE_EQ(split.transferSeconds, 20);
  EXPECT_DOUBLE_EQ(split.dockSeconds, 5);  // 3 + the 2 s after the transfer
  EXPECT_DOUBLE_EQ(split.wasteSeconds, 15);
  log.resultAt.reset();
  EXPECT_FALSE(bench::SplitWholeRun(log, dock, &split));
}

// The simulated dock records its reboots: into the stack's loader and back into the application,
// each as long as the reset and the boot it was configured with.
TEST(WholeRunSplit, TheSimulatedDockRecordsItsOwnTime) {
  test::RunHarness h;
  auto config = test::MeridoxDevice();
  auto& dock = h.AddDevice("ttyUSB0", config);
  std::vector<std::pair<std::string, std::chrono::milliseconds>> events;
  std::map<std::string, std::chrono::milliseconds> open;
  std::vector<std::pair<std::string, std::chrono::milliseconds>> spans;
  dock.device().onOwnTime = [&](const char* what, bool begins) {
    if (begins) {
      open[what] = h.engine.loop.Elapsed();
    } else if (open.count(what)) {
      spans.emplace_back(what, h.engine.loop.Elapsed() - open[what]);
      open.erase(what);
    }
  };
  ASSERT_TRUE(h.Run(h.WritePackage({{"stack.bin", test::MeridoxStack("1.0.27")}})));
  h.engine.loop.RunFor(std::chrono::seconds(10));  // the final reboot
  EXPECT_EQ(h.Outcome(), IDS_UPGRADE_COMPLETE_2);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].first, "reboot");
  EXPECT_EQ(spans[0].second, std::chrono::milliseconds(config.resetMs + config.loaderBootMs));
  EXPECT_EQ(spans[1].second, std::chrono::milliseconds(config.resetMs + config.appBootMs));
}

}  // namespace
}  // namespace corva
