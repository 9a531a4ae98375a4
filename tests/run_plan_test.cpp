// The run's plan belongs to the run: a start never inherits the images an earlier run queued,
// on the virtual clock against the in-process simulator.
#include <gtest/gtest.h>

#include "support/run_harness.h"

namespace corva {
namespace {

using test::RunHarness;

std::string Kinds(const DockReport& r) {
  std::string s;
  for (const auto& p : r.plan) s += std::string(ImageKindName(p.romType)) + ";";
  return s;
}

TEST(RunPlan, APlainImageAfterAPackageHasOnlyItsOwnImage) {
  struct Case {
    const char* name;
    intptr_t firstFlags;  // the package run: identify only, or a run the user answers no
    intptr_t secondFlags;
  };
  const Case cases[] = {
      {"identify the package, then identify the plain image", START_IDENTIFY_ONLY, START_IDENTIFY_ONLY},
      {"identify the package, then write the plain image", START_IDENTIFY_ONLY, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunHarness h;
    auto& device = h.AddDevice("ttyUSB0");
    const std::string package = h.WritePackage({{"rm5200.zip", test::ModuleArchive()},
                                                {"boot.bin", test::MeridoxBootloader("4.0.0")},
                                                {"stack.bin", test::MeridoxStack("1.0.27", 150000, 11, "4.0.0")}});
    ASSERT_TRUE(h.Run(package, c.firstFlags));
    ASSERT_EQ(h.engine.frontEnd.reports.size(), 1u);
    ASSERT_EQ(h.engine.frontEnd.reports[0].plan.size(), 3u) << Kinds(h.engine.frontEnd.reports[0]);

    // The plain image: a stack for the dock's own bootloader, one image and nothing behind it.
    const std::string plain = h.WriteFile("stack.bin", test::MeridoxStack("1.0.27"));
    ASSERT_TRUE(h.Run(plain, c.secondFlags));
    ASSERT_EQ(h.engine.frontEnd.reports.size(), 2u);
    const DockReport& r = h.engine.frontEnd.reports[1];
    ASSERT_EQ(r.plan.size(), 1u) << Kinds(r);
    EXPECT_EQ(r.plan[0].romType, APP_ROM_TYPE);
    EXPECT_EQ(r.plan[0].action, PlanAction::Write);
    if (c.secondFlags == 0) {
      EXPECT_EQ(h.Outcome(), IDS_UPGRADE_COMPLETE_2);
      EXPECT_EQ(device.device().FlashCount(sim::ImageKind::App), 1);
      EXPECT_EQ(device.device().FlashCount(sim::ImageKind::Boot), 0);
      EXPECT_EQ(device.device().FlashCount(sim::ImageKind::Module), 0);
    }
    EXPECT_EQ(h.worker().m_next_rom_type, UNKNOWN_ROM_TYPE);
    EXPECT_EQ(h.worker().m_after_next_rom_type, UNKNOWN_ROM_TYPE);
    EXPECT_TRUE(h.worker().IsIdle());
  }
}

}  // namespace
}  // namespace corva
