// Station mode's bookkeeping: a port's outcome over the runs on it, the station's exit status,
// a stop that says what it stopped, and Ctrl+C.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "cli/station_outcomes.h"
#include "strings/string_ids.h"

namespace corva::cli {
namespace {

struct Step {
  RunEnd run;
  const char* message;
};

// A write run ending with `id`, and an identify pass after it.
Step Write(int id, const char* message, bool reported = true) { return {{id, false, reported, false}, message}; }
Step Identify(int id, const char* message, bool reported) { return {{id, true, reported, false}, message}; }
Step Stop(bool identifyOnly, bool reported) { return {{0, identifyOnly, reported, true}, ""}; }

TEST(StationOutcomes, AnIdentifyPassNeverReplacesTheOutcomeOfAWrite) {
  struct Case {
    const char* name;
    std::vector<Step> dock;  // the runs on the dock's port, in order
    int status;              // the port's status afterwards
    const char* text;
    bool otherGoodDock;      // a second port whose dock was written
    int exit;                // the station's exit status
  };
  const Case cases[] = {
      {"write failed, then silent", {Write(IDS_USB_ERROR, "USB Connection Error"), Identify(IDS_CONNECTION_FAIL, "no dock", false)},
       kExitWriteFailed, "USB Connection Error", true, kExitWriteFailed},
      {"write failed, then silent, alone", {Write(IDS_USB_ERROR, "USB Connection Error"), Identify(IDS_CONNECTION_FAIL, "no dock", false)},
       kExitWriteFailed, "USB Connection Error", false, kExitWriteFailed},
      {"written, then silent (a slow boot)", {Write(IDS_UPGRADE_COMPLETE_2, "Upgrade has been completed!"), Identify(IDS_CONNECTION_FAIL, "no dock", false)},
       kExitSuccess, "Upgrade has been completed!", true, kExitSuccess},
      {"written, then nothing to write", {Write(IDS_UPGRADE_COMPLETE_2, "Upgrade has been completed!"), Identify(0, "", true)},
       kExitSuccess, "Upgrade has been completed!", false, kExitSuccess},
      {"write failed, then writable, written again",
       {Write(IDS_USB_ERROR, "USB Connection Error"), Write(IDS_UPGRADE_COMPLETE_2, "Upgrade has been completed!")},
       kExitSuccess, "Upgrade has been completed!", true, kExitSuccess},
      {"write failed, then the rerun finds no dock",
       {Write(IDS_USB_ERROR, "USB Connection Error"), Write(IDS_CONNECTION_FAIL, "no dock", false)},
       kExitWriteFailed, "USB Connection Error", true, kExitWriteFailed},
      {"refused, then silent", {Write(IDS_BATTERY_CHARGING_REQUIRED, "Battery charging is required."), Identify(IDS_CONNECTION_FAIL, "no dock", false)},
       kExitRefused, "Battery charging is required.", true, kExitRefused},
      {"written, then the identify pass stopped", {Write(IDS_UPGRADE_COMPLETE_2, "Upgrade has been completed!"), Stop(true, false)},
       kExitSuccess, "Upgrade has been completed!", true, kExitSuccess},
      {"stopped while writing", {Stop(false, true)}, kExitWriteFailed, "stopped while writing", true, kExitWriteFailed},
      {"stopped before the loader switch", {Stop(false, false)}, kExitRefused, "stopped before writing", true, kExitRefused},
      {"no dock on the port, another written", {Write(IDS_CONNECTION_FAIL, "no dock", false)}, kExitNoDevice, "no dock", true,
       kExitSuccess},
      {"no dock anywhere", {Write(IDS_CONNECTION_FAIL, "no dock", false)}, kExitNoDevice, "no dock", false, kExitNoDevice},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, PortOutcome> ports;
    for (const Step& step : c.dock) ApplyRun(ports["dock"], step.run, step.message);
    EXPECT_EQ(ports["dock"].status, c.status);
    EXPECT_EQ(ports["dock"].text, c.text);
    if (c.otherGoodDock) ApplyRun(ports["good"], Write(IDS_UPGRADE_COMPLETE_2, "").run, "");
    EXPECT_EQ(StationExitStatus(ports), c.exit);
  }
}

TEST(StationOutcomes, AnIdentifyPassAloneSaysWhatItFound) {
  PortOutcome port;
  ApplyRun(port, Identify(0, "", true).run, "");
  EXPECT_EQ(port.status, kExitSuccess);
  EXPECT_EQ(port.text, "nothing to write");
  EXPECT_TRUE(port.dockFound);
  EXPECT_EQ(port.runs, 0);
}

TEST(StationOutcomes, ADecisionWithoutARunNeverReplacesTheOutcomeOfAWrite) {
  PortOutcome decided;
  decided.status = kExitRefused;
  decided.dockFound = true;
  decided.text = "no package in the folder fits this dock";

  PortOutcome fresh;
  ApplyDecision(fresh, decided);
  EXPECT_EQ(fresh.status, kExitRefused);
  EXPECT_EQ(fresh.text, decided.text);

  PortOutcome failed;
  ApplyRun(failed, Write(IDS_USB_ERROR, "USB Connection Error").run, "USB Connection Error");
  ApplyDecision(failed, decided);
  EXPECT_EQ(failed.status, kExitWriteFailed);
  EXPECT_EQ(failed.text, "USB Connection Error");
  EXPECT_EQ(failed.runs, 1);
}

TEST(StationOutcomes, CtrlCFirstDrainsThenStops) {
  EXPECT_EQ(ActionAfterInterrupts(0), InterruptAction::Run);
  EXPECT_EQ(ActionAfterInterrupts(1), InterruptAction::Drain);
  EXPECT_EQ(ActionAfterInterrupts(2), InterruptAction::StopNow);
  EXPECT_EQ(ActionAfterInterrupts(5), InterruptAction::StopNow);
}

}  // namespace
}  // namespace corva::cli
