// The identify-only run and the dock's report: what the engine found and the plan it gives the
// front end before the loader switch, on the virtual clock against the in-process simulator.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/run_harness.h"

namespace corva {
namespace {

using test::RunHarness;

// The loader-switch commands as the simulated dock receives them.
bool IsLoaderSwitch(const std::string& trace) {
  return trace == "rx AT+UPAPP" || trace == "rx AT+UPBOOT" || trace == "rx AT+WUPG";
}

// One row of the plan a case expects. Rows are compared by index, so their order is part of the
// expectation, and a row's own messageId is separate from the message the run ends with.
struct Expected {
  int32_t romType;
  PlanAction action;
  const char* oldVersion;
  const char* newVersion;
  int messageId;
};

// One package and dock with the report they must give. `module` and `boot` choose whether those
// images are packed; the stack image is packed in each case. A batteryLevel of -1 and an empty
// moduleVersion stand for values the report must leave unfilled, as in the downgrade case, where
// the module row is NotReached and has no old version.
struct IdentifyCase {
  const char* name;
  bool module, boot;
  const char* stackVersion;
  // Changes the default dock before it is added to the harness; null leaves the default as it is.
  std::function<void(sim::DeviceConfig&)> dock;
  int outcome;  // the message the run ends with, 0 for none
  std::vector<Expected> plan;
  int batteryLevel;
  const char* moduleVersion;
};

// Flattens a plan to one line, so that a wrong row count fails with the rows themselves in the
// message.
std::string Describe(const DockReport& r) {
  std::string s;
  for (const auto& p : r.plan) {
    s += std::string(ImageKindName(p.romType)) + " " + std::to_string(static_cast<int>(p.action)) + " " +
         p.oldVersion + "->" + p.newVersion + " " + std::to_string(p.messageId) + "; ";
  }
  return s;
}

TEST(Identify, ReportsTheDockAndThePlanAndNeverSwitchesToTheLoader) {
  const std::vector<IdentifyCase> cases = {
      {"all three newer", true, true, "1.0.27", nullptr, 0,
       {{RM5200_ROM_TYPE, PlanAction::Write, "2.0.9", "2.0.11", 0},
        {BOOT_ROM_TYPE, PlanAction::Write, "3.0.0", "4.0.0", 0},
        {APP_ROM_TYPE, PlanAction::Write, "1.0.20", "1.0.27", 0}},
       5, "2.0.9"},
      {"module up to date", true, false, "1.0.27",
       [](sim::DeviceConfig& d) { d.moduleVersion = "2.0.11, BT3.0, Mar 10 2016 14:22:05"; }, 0,
       {{RM5200_ROM_TYPE, PlanAction::UpToDate, "2.0.11", "2.0.11", 0},
        {APP_ROM_TYPE, PlanAction::Write, "1.0.20", "1.0.27", 0}},
       5, "2.0.11"},
      {"stack downgrade", true, false, "1.0.10", nullptr, IDS_DOWNGRADE_NOT_ALLOWED,
       {{RM5200_ROM_TYPE, PlanAction::NotReached, "", "2.0.11", 0},
        {APP_ROM_TYPE, PlanAction::Refused, "1.0.20", "1.0.10", IDS_DOWNGRADE_NOT_ALLOWED}},
       -1, ""},
      {"same stack version, not asked", false, false, "1.0.20", nullptr, 0,
       {{APP_ROM_TYPE, PlanAction::UpToDate, "1.0.20", "1.0.20", 0}}, -1, ""},
      {"flat battery", false, false, "1.0.27", [](sim::DeviceConfig& d) { d.batteryLevel = 1; },
       IDS_BATTERY_CHARGING_REQUIRED,
       {{APP_ROM_TYPE, PlanAction::Refused, "1.0.20", "1.0.27", IDS_BATTERY_CHARGING_REQUIRED}}, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunHarness h;
    sim::DeviceConfig config = test::MeridoxDevice();
    if (c.dock) c.dock(config);
    auto& device = h.AddDevice("ttyUSB0", config);
    std::vector<std::string> switches;
    // Set before the run, so that a switch sent at any point of it is recorded.
    device.device().trace = [&](const std::string& line) {
      if (IsLoaderSwitch(line)) switches.push_back(line);
    };
    std::vector<pack::PackageEntry> entries;
    if (c.module) entries.push_back({"rm5200.zip", test::ModuleArchive()});
    if (c.boot) entries.push_back({"boot.bin", test::MeridoxBootloader("4.0.0")});
    // The last argument follows the bootloader: 4.0.0 when that one is packed, otherwise 3.0.0,
    // which the first case expects as the dock's old bootloader version.
    entries.push_back({"stack.bin", test::MeridoxStack(c.stackVersion, 150000, 11, c.boot ? "4.0.0" : "3.0.0")});

    // Run() returns true for the refused cases too; the refusal shows only in Outcome(), for
    // example IDS_DOWNGRADE_NOT_ALLOWED for 1.0.20 to 1.0.10.
    ASSERT_TRUE(h.Run(h.WritePackage(entries), START_IDENTIFY_ONLY));
    EXPECT_EQ(h.Outcome(), c.outcome);
    // The streamed message is evaluated only when the check fails, and then there is at least one
    // entry for front() to return.
    EXPECT_TRUE(switches.empty()) << switches.front();
    // A second witness beside the command trace: the simulator's own flash counters must stay at
    // zero for all three kinds of image.
    for (auto kind : {sim::ImageKind::App, sim::ImageKind::Boot, sim::ImageKind::Module}) {
      EXPECT_EQ(device.device().FlashCount(kind), 0);
    }
    // An assertion, since reports[0] is read next. The lambda runs only on failure and puts the
    // whole engine log in the message.
    ASSERT_EQ(h.engine.frontEnd.reports.size(), 1u) << [&] {
      std::string text;
      for (const auto& line : h.worker().log().Lines()) text += line.text;
      return text;
    }();
    const DockReport& r = h.engine.frontEnd.reports[0];
    EXPECT_EQ(r.port, "ttyUSB0");
    EXPECT_EQ(r.hardware, "S6RAMERIDOX V3.0.0");
    EXPECT_EQ(r.model, "MERIDOX");
    EXPECT_EQ(r.stackNumber, 300);
    EXPECT_EQ(r.softwareVersion, "1.0.20");
    EXPECT_TRUE(r.identifyOnly);
    // A flat battery of level 1 still counts as asked, so true is expected there; the -1 of the
    // downgrade and same-version cases expects false.
    EXPECT_EQ(r.manufacturerMatched, c.batteryLevel >= 0);  // the battery is asked after the identification
    // No case may put a question to the front end, not even the one whose stack version equals the
    // dock's.
    EXPECT_TRUE(h.engine.frontEnd.questions.empty());
    EXPECT_EQ(r.batteryLevel, c.batteryLevel);
    EXPECT_EQ(r.moduleVersion, c.moduleVersion);
    // Stops here on a different row count, so the loop below can't index past the end of r.plan.
    ASSERT_EQ(r.plan.size(), c.plan.size()) << Describe(r);
    for (size_t i = 0; i < c.plan.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(r.plan[i].romType, c.plan[i].romType);
      EXPECT_EQ(r.plan[i].action, c.plan[i].action);
      EXPECT_EQ(r.plan[i].oldVersion, c.plan[i].oldVersion);
      EXPECT_EQ(r.plan[i].newVersion, c.plan[i].newVersion);
      EXPECT_EQ(r.plan[i].messageId, c.plan[i].messageId);
    }
    // Checked for each case, so a run that ends in a refusal must leave the worker as idle as one
    // that ends without a message.
    EXPECT_EQ(h.worker().m_nAllocCount, 0);
    EXPECT_TRUE(h.worker().IsIdle());
  }
}

// Without a firmware file the dock is identified, its module asked, and nothing compared.
TEST(Identify, WithoutFirmwareReportsTheDockAlone) {
  RunHarness h;
  auto& device = h.AddDevice("ttyUSB0");
  std::vector<std::string> switches;
  device.device().trace = [&](const std::string& line) {
    if (IsLoaderSwitch(line)) switches.push_back(line);
  };
  ASSERT_TRUE(h.Run("", START_IDENTIFY_ONLY));
  EXPECT_EQ(h.Outcome(), 0);
  EXPECT_TRUE(switches.empty());
  ASSERT_EQ(h.engine.frontEnd.reports.size(), 1u);
  const DockReport& r = h.engine.frontEnd.reports[0];
  EXPECT_EQ(r.softwareVersion, "1.0.20");
  // With no stack to refuse, the run gets as far as the module and the battery, unlike the
  // downgrade case above, which leaves both unfilled.
  EXPECT_EQ(r.moduleVersion, "2.0.9");
  EXPECT_TRUE(r.manufacturerMatched);
  EXPECT_EQ(r.batteryLevel, 5);
  EXPECT_TRUE(r.plan.empty());
  EXPECT_TRUE(h.worker().IsIdle());
}

// A normal run reports the same plan once, before its first loader switch, and then writes.
TEST(Identify, NormalRunReportsOnceBeforeTheFirstLoaderSwitch) {
  RunHarness h;
  auto& device = h.AddDevice("ttyUSB0");
  // Holds how many reports the front end had at each loader switch: a 0 means the dock was
  // switched before the report, a 2 that the report came twice.
  std::vector<size_t> reportsAtSwitch;
  device.device().trace = [&](const std::string& line) {
    if (IsLoaderSwitch(line)) reportsAtSwitch.push_back(h.engine.frontEnd.reports.size());
  };
  // The same three images as in the "all three newer" case, so the plan again has three rows, but
  // here they are written.
  const std::string firmware = h.WritePackage({{"rm5200.zip", test::ModuleArchive()},
                                               {"boot.bin", test::MeridoxBootloader("4.0.0")},
                                               {"stack.bin", test::MeridoxStack("1.0.27", 150000, 11, "4.0.0")}});
  ASSERT_TRUE(h.Run(firmware));
  EXPECT_EQ(h.Outcome(), IDS_UPGRADE_COMPLETE_2);
  ASSERT_EQ(h.engine.frontEnd.reports.size(), 1u);
  EXPECT_FALSE(h.engine.frontEnd.reports[0].identifyOnly);
  EXPECT_EQ(h.engine.frontEnd.reports[0].plan.size(), 3u);
  // all_of is true for an empty list, so the order check below would prove nothing if no switch
  // had been traced.
  ASSERT_GE(reportsAtSwitch.size(), 3u);  // "AT+WUPG", "AT+UPBOOT", "AT+UPAPP", and any repeat
  EXPECT_TRUE(std::all_of(reportsAtSwitch.begin(), reportsAtSwitch.end(), [](size_t n) { return n == 1; }));
}

}  // namespace
}  // namespace corva
