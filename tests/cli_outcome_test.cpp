// What a run's end means for the dock, as the command line's exit status, its JSON class and
// station mode tell it: the rule as a table, and the ends of whole runs on the virtual clock (the
// engine's own report and messages, read as the command line reads them).
#include <gtest/gtest.h>

#include "cli/outcome.h"
#include "strings/string_ids.h"
#include "strings/string_table.h"
#include "support/run_harness.h"

namespace corva {
namespace {

using cli::kExitNoDevice;
using cli::kExitRefused;
using cli::kExitSuccess;
using cli::kExitWriteFailed;
using State = RunEndState;

TEST(CliOutcome, EveryEndAfterTheLoaderSwitchButASuccessIsAFailureWhileWriting) {
  struct Case {
    const char* name;
    RunEndFacts facts;  // message, switch sent, dock reported, state
    int exit;
  };
  const Case cases[] = {
      {"written", {IDS_UPGRADE_COMPLETE_2, true, true, State::Ended}, kExitSuccess},
      {"bootloader written", {IDS_BOOT_UPGRADE_COMPLETE, true, true, State::Ended}, kExitSuccess},
      {"no dock", {IDS_CORVADOCK_NOT_FOUND, false, false, State::Ended}, kExitNoDevice},
      {"no connection before the switch", {IDS_CONNECTION_FAIL, false, false, State::Ended}, kExitNoDevice},
      {"never back after the switch", {IDS_CONNECTION_FAIL, true, true, State::Ended}, kExitWriteFailed},
      {"cable lost in the download", {0, true, true, State::Ended}, kExitWriteFailed},
      {"a later image refused", {IDS_DOWNGRADE_NOT_ALLOWED, true, true, State::Ended}, kExitWriteFailed},
      {"loader gave up", {IDS_UPGRADE_FAIL, true, true, State::Ended}, kExitWriteFailed},
      {"battery low", {IDS_BATTERY_CHARGING_REQUIRED, false, true, State::Ended}, kExitRefused},
      {"the user said no", {0, false, true, State::Ended}, kExitRefused},
      {"the dock already runs the package", {0, false, true, State::Ended, true}, cli::kExitUpToDate},
      {"up to date but a message ended it", {IDS_BATTERY_CHARGING_REQUIRED, false, true, State::Ended, true}, kExitRefused},
      {"an identify run on a dock up to date", {0, false, true, State::IdentifyOnly, true}, kExitSuccess},
      {"stopped on a dock up to date", {0, false, true, State::Stopped, true}, kExitRefused},
      {"identified", {0, false, true, State::IdentifyOnly}, kExitSuccess},
      {"identify found no dock", {IDS_CORVADOCK_NOT_FOUND, false, false, State::IdentifyOnly}, kExitNoDevice},
      {"identify ended unreported", {0, false, false, State::IdentifyOnly}, kExitRefused},
      {"identify refused", {IDS_WRONG_BINARY_PRODUCT, false, true, State::IdentifyOnly}, kExitRefused},
      {"stopped after the switch", {0, true, true, State::Stopped}, kExitWriteFailed},
      {"stopped before the switch", {0, false, true, State::Stopped}, kExitRefused},
      {"stopped while searching", {0, false, false, State::Stopped}, kExitRefused},
  };
  for (const auto& c : cases) EXPECT_EQ(cli::ExitStatusOfRun(c.facts), c.exit) << c.name;

  EXPECT_EQ(OutcomeTextWithoutMessage(OutcomeClass::WriteFailed, ""), "failed while writing");
  EXPECT_EQ(OutcomeTextWithoutMessage(OutcomeClass::WriteFailed, "Cable connection lost!"), "Cable connection lost!");
  // No end is without a text.
  for (OutcomeClass c : {OutcomeClass::Success, OutcomeClass::UpToDate, OutcomeClass::Refused, OutcomeClass::NoDevice,
                         OutcomeClass::WriteFailed}) {
    EXPECT_FALSE(OutcomeTextWithoutMessage(c, "").empty());
  }
}

TEST(CliOutcome, UpToDateIsEveryImageJudgedAlreadyOnTheDockAndNoneRefusedOrToWrite) {
  const auto plan = [](std::vector<std::pair<int32_t, PlanAction>> images, bool identifyOnly = false,
                       bool loaderSwitch = false) {
    DockReport r;
    r.identifyOnly = identifyOnly;
    r.loaderSwitch = loaderSwitch;
    for (auto [kind, action] : images) r.plan.push_back({kind, action, "1.0.27", "1.0.27", 0});
    return r;
  };
  using A = PlanAction;
  const struct {
    const char* name;
    DockReport report;
    bool upToDate;
    std::string text;
  } cases[] = {
      {"the stack", plan({{APP_ROM_TYPE, A::UpToDate}}), true, "nothing written: the dock already runs stack 1.0.27"},
      {"module and stack", plan({{RM5200_ROM_TYPE, A::UpToDate}, {APP_ROM_TYPE, A::UpToDate}}), true,
       "nothing written: the dock already runs BT/Wi-Fi module 1.0.27, stack 1.0.27"},
      {"images behind the stop are named as not checked",
       plan({{RM5200_ROM_TYPE, A::NotReached}, {BOOT_ROM_TYPE, A::NotReached}, {APP_ROM_TYPE, A::UpToDate}}), true,
       "nothing written: the dock already runs stack 1.0.27 (not checked: BT/Wi-Fi module, bootloader)"},
      {"one to write", plan({{BOOT_ROM_TYPE, A::Write}, {APP_ROM_TYPE, A::UpToDate}}), false, ""},
      {"a newer bootloader left behind the stop", [] {
         DockReport r;
         r.plan = {{BOOT_ROM_TYPE, PlanAction::NotReached, "3.0.0", "4.0.0", 0},
                   {APP_ROM_TYPE, PlanAction::UpToDate, "1.0.27", "1.0.27", 0}};
         return r;
       }(), false, ""},
      {"one refused", plan({{RM5200_ROM_TYPE, A::Refused}, {APP_ROM_TYPE, A::NotReached}}), false, ""},
      {"nothing judged", plan({{APP_ROM_TYPE, A::NotReached}}), false, ""},
      {"an identify-only report", plan({{APP_ROM_TYPE, A::UpToDate}}, true), false, ""},
      {"a report before the loader switch", plan({{APP_ROM_TYPE, A::UpToDate}}, false, true), false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReportsUpToDate(c.report), c.upToDate);
    if (c.upToDate) {
      EXPECT_EQ(UpToDateText(c.report), c.text);
    }
  }
}

// Whole runs: the facts the command line gets (the last message, the dock's report and whether it
// said the loader switch follows) give the exit status of what happened to the dock.
TEST(CliOutcome, WholeRunsEndWithTheExitStatusOfWhatHappenedToTheDock) {
  const auto bootAndStack = [](test::RunHarness& h) {
    return h.WritePackage({{"boot.bin", test::MeridoxBootloader("4.0.0")},
                           {"stack.bin", test::MeridoxStack("1.0.27", 150000, 11, "4.0.0")}});
  };
  const auto stack = [](test::RunHarness& h) { return h.WritePackage({{"stack.bin", test::MeridoxStack("1.0.27")}}); };
  sim::DeviceConfig flat = test::MeridoxDevice();
  flat.batteryLevel = 1;
  struct Case {
    const char* name;
    std::vector<std::string> faults;
    sim::DeviceConfig dock;
    std::function<std::string(test::RunHarness&)> firmware;
    bool pullCable;  // the cable's DSR drops while the second segment is written
    int message;
    int exit;
  };
  const std::vector<Case> cases = {
      {"written", {}, test::MeridoxDevice(), stack, false, IDS_UPGRADE_COMPLETE_2, kExitSuccess},
      {"battery low", {}, flat, stack, false, IDS_BATTERY_CHARGING_REQUIRED, kExitRefused},
      {"bootloader written, never back", {"no-return@boot-app"}, test::MeridoxDevice(), bootAndStack, false,
       IDS_CONNECTION_FAIL, kExitWriteFailed},
      {"switched, loader never came", {"no-return@boot-loader"}, test::MeridoxDevice(), stack, false,
       IDS_CONNECTION_FAIL, kExitWriteFailed},
      {"cable lost in the download", {}, test::MeridoxDevice(), stack, true, 0, kExitWriteFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::RunHarness h;
    auto& device = h.AddDevice("ttyUSB0", c.dock, test::Faults(c.faults));
    if (c.pullCable) {
      h.worker().SetFilePath(c.firmware(h));
      h.engine.PostToWorker(WM_USER_START_UPGRADE);
      ASSERT_TRUE(h.engine.loop.RunUntil([&] { return h.worker().m_nCurDataCount == 1; }));
      device.link()->SetDsr(false);
      ASSERT_TRUE(h.engine.loop.RunUntil([&] { return h.worker().IsIdle() && h.engine.frontEnd.Count(WM_USER_BTN_CTRL) > 1; }));
    } else {
      ASSERT_TRUE(h.Run(c.firmware(h)));
    }
    const auto& reports = h.engine.frontEnd.reports;
    ASSERT_EQ(reports.size(), 1u);
    const RunEndFacts facts{h.Outcome(), reports[0].loaderSwitch, true, State::Ended};
    EXPECT_EQ(facts.messageId, c.message);
    EXPECT_EQ(cli::ExitStatusOfRun(facts), c.exit);
    if (c.pullCable) {
      ASSERT_EQ(h.engine.frontEnd.boxes.size(), 1u);
      EXPECT_EQ(OutcomeTextWithoutMessage(OutcomeClassOfRun(facts), OneLine(h.engine.frontEnd.boxes[0].text)),
                "Cable connection lost!  Turn off and on modem and Retry again");
    }
  }
}

}  // namespace
}  // namespace corva
