// A dock whose USB port drops and comes back, however often and wherever in the run: during a
// loader switch (after "AT+UPAPP\r" as after "AT+UPBOOT\r", again after a reopen), in the
// module's dialogue, between images, while the loader speaks 115200, or a loader that enumerates
// twice. A dock that keeps its contract is upgraded under both connection profiles; one that
// never comes back still ends the run as it always did.
#include <gtest/gtest.h>

#include "support/run_harness.h"

namespace corva {
namespace {

using sim::ImageKind;
using test::Faults;
using test::RunHarness;

struct Package {
  bool module = false;
  bool boot = false;  // a bootloader the dock needs (its own is 3.0.0)
};

std::vector<pack::PackageEntry> Entries(const Package& p) {
  std::vector<pack::PackageEntry> entries;
  if (p.module) entries.push_back({"rm5200.zip", test::ModuleArchive()});
  if (p.boot) entries.push_back({"boot.bin", test::MeridoxBootloader("4.0.0")});
  entries.push_back({"stack.bin", test::MeridoxStack("1.0.27", 150000, 11, p.boot ? "4.0.0" : "3.0.0")});
  return entries;
}

ImageKind KindOf(const std::string& name) {
  if (name == "rm5200.zip") return ImageKind::Module;
  return name == "boot.bin" ? ImageKind::Boot : ImageKind::App;
}

struct DropPlan {
  const char* name;
  Package package;
  std::vector<std::string> faults;
  bool bootLoaderReenumerates = false;
  int loaderAppBaud = 460800;
  uint32_t appBootMs = 3000;
};

const std::vector<DropPlan>& DropPlans() {
  static const std::vector<DropPlan> plans = {
      {"the bootloader's loader re-enumerates after AT+UPBOOT", {false, true}, {}, true},
      {"the same, the bootloader switch sent from the module flow", {true, true}, {}, true},
      {"the stack's loader hangs up on the repeated AT+UPAPP", {}, {"hangup@upapp:after=1,arg=2000"}},
      {"the stack's loader drops twice after reopens", {}, {"hangup@upapp:after=1,count=2,arg=1500"}},
      {"the bootloader's loader hangs up on the repeated AT+UPBOOT", {false, true}, {"hangup@upboot:after=1,arg=2000"},
       true},
      {"the stack's loader enumerates twice", {}, {"blink@boot-loader"}},
      {"the bootloader's loader enumerates twice", {false, true}, {"blink@boot-loader"}, true},
      {"the application enumerates twice between images", {false, true}, {"blink@boot-app"}},
      {"the same, the application slow to boot", {false, true}, {"blink@boot-app"}, false, 460800, 20000},
      {"a drop in state 14", {true, false}, {"hangup@btver:arg=1000"}},
      {"a drop in state 21", {true, false}, {"hangup@wupg:arg=1000"}},
      {"a drop in state 23", {true, false}, {"hangup@uartconfig:arg=1000"}},
      {"a drop in state 14, the module before a bootloader", {true, true}, {"hangup@btver:arg=3000"}},
      {"the loader speaks 115200 and drops after the reopen", {}, {"hangup@upapp:after=1,arg=2000"}, false, 115200},
  };
  return plans;
}

TEST(WholeRunReconnect, ADockWhosePortDropsAndComesBackIsUpgradedUnderBothProfiles) {
  for (const auto& plan : DropPlans()) {
    for (const auto profile : {ConnectionProfile::Described, ConnectionProfile::Fast}) {
      SCOPED_TRACE(std::string(plan.name) + (profile == ConnectionProfile::Fast ? " (fast)" : " (described)"));
      RunHarness h;
      sim::DeviceConfig config = test::MeridoxDevice();
      config.latencyMs = 1;
      config.reenumerateBootLoader = plan.bootLoaderReenumerates;
      config.loaderAppBaud = plan.loaderAppBaud;
      config.appBootMs = plan.appBootMs;
      auto& dock = h.AddDevice("ttyUSB0", config, Faults(plan.faults));
      h.worker().SetConnectionProfile(profile);
      const auto entries = Entries(plan.package);
      ASSERT_TRUE(h.Run(h.WritePackage(entries), 0, std::chrono::minutes(30)));
      EXPECT_EQ(h.Outcome(), IDS_UPGRADE_COMPLETE_2) << "after " << h.engine.loop.Elapsed().count() / 1000 << " s";
      for (const auto& e : entries) {
        EXPECT_TRUE(dock.device().Flashed(KindOf(e.name)) == e.data) << e.name << " not written byte for byte";
      }
      int fired = 0;
      for (const auto kind : {sim::FaultKind::HangUp, sim::FaultKind::Blink}) fired += dock.device().faults().Fired(kind);
      EXPECT_EQ(fired > 0, !plan.faults.empty()) << "the plan's drop never happened";
      EXPECT_TRUE(h.worker().IsIdle());
    }
  }
}

// A dock that goes into its loader and never comes back ends the run as it always did: the
// waits and retry counts keep their limits.
TEST(WholeRunReconnect, ADockThatNeverComesBackEndsAsBefore) {
  struct Case {
    const char* name;
    Package package;
    std::vector<std::string> faults;
    bool bootLoaderReenumerates;
    int outcome;
  };
  const std::vector<Case> cases = {
      {"the stack's loader never comes back", {}, {"no-return@boot-loader"}, false, IDS_CONNECTION_FAIL},
      {"the bootloader's loader never comes back", {false, true}, {"no-return@boot-loader"}, true,
       IDS_BOOT_UPGRADE_FAIL},
      {"the module's port is gone for good in state 21", {true, false}, {"hangup@wupg"}, false, IDS_BTWIFI_ERROR},
  };
  for (const auto& c : cases) {
    for (const auto profile : {ConnectionProfile::Described, ConnectionProfile::Fast}) {
      SCOPED_TRACE(std::string(c.name) + (profile == ConnectionProfile::Fast ? " (fast)" : " (described)"));
      RunHarness h;
      sim::DeviceConfig config = test::MeridoxDevice();
      config.latencyMs = 1;
      config.reenumerateBootLoader = c.bootLoaderReenumerates;
      h.AddDevice("ttyUSB0", config, Faults(c.faults));
      h.worker().SetConnectionProfile(profile);
      ASSERT_TRUE(h.Run(h.WritePackage(Entries(c.package)), 0, std::chrono::minutes(30)));
      EXPECT_EQ(h.Outcome(), c.outcome);
      EXPECT_TRUE(h.worker().IsIdle());
      EXPECT_EQ(h.worker().m_nAllocCount, 0);
    }
  }
}

}  // namespace
}  // namespace corva
