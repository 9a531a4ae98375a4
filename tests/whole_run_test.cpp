// Whole runs of the engine against simulated devices on the virtual clock.
#include <gtest/gtest.h>

#include "support/run_harness.h"

namespace corva {
namespace {

using test::RunHarness;

TEST(WholeRun, StackOnlyUpgradesASimulatedMeridox) {
  RunHarness h;
  auto& device = h.AddDevice("ttyUSB0");
  const auto stack = test::MeridoxStack("1.0.27");
  const std::string fw = h.WritePackage({{"stack.bin", stack}});
  ASSERT_TRUE(h.Run(fw));
  for (const auto& t : h.engine.logLines) std::fputs(FormatLogLine(t).c_str(), stderr);
  EXPECT_EQ(h.Outcome(), IDS_UPGRADE_COMPLETE_2);
  EXPECT_EQ(device.device().Flashed(sim::ImageKind::App), stack);
  EXPECT_EQ(h.worker().m_nAllocCount, 0);
}

}  // namespace
}  // namespace corva
