// Station mode's bookkeeping: a port's outcome over the runs on it, the station's exit status,
// a stop that says what it stopped (what Ctrl+C does: stop_rules_test.cpp).
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "cli/station_outcomes.h"
#include "strings/string_ids.h"

namespace corva::cli {
namespace {

// Checks how a station turns the runs on its ports into one status and text per port and one exit
// status overall. Each test feeds RunEnd values to ApplyRun, which updates a PortOutcome;
// ApplyDecision and ApplyNotTaken change such an outcome without a run, and StationExitStatus sums
// up the map of ports. The order of the calls matters, since what a port already holds decides
// whether a later result may replace it. Step and the helpers after it only shorten the tables.
struct Step {
  RunEnd run;
  const char* message;
};

// A write run ending with `id` (a dock it reported was told to switch into its loader), a write
// run refused before the switch, an identify pass, and a run stopped by the station.
Step Write(int id, const char* message, bool reported = true) {
  return {{id, false, reported, false, reported}, message};
}
Step Refused(int id, const char* message) { return {{id, false, true, false, false}, message}; }
Step Identify(int id, const char* message, bool reported) { return {{id, true, reported, false, false}, message}; }
Step Stop(bool identifyOnly, bool reported, bool switched) { return {{0, identifyOnly, reported, true, switched}, ""}; }
// A write run that found the dock already running the package.
Step UpToDate(const char* message) { return {{0, false, true, false, false, true}, message}; }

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
      {"refused, then silent", {Refused(IDS_BATTERY_CHARGING_REQUIRED, "Battery charging is required."), Identify(IDS_CONNECTION_FAIL, "no dock", false)},
       kExitRefused, "Battery charging is required.", true, kExitRefused},
      {"written, then the identify pass stopped", {Write(IDS_UPGRADE_COMPLETE_2, "Upgrade has been completed!"), Stop(true, false, false)},
       kExitSuccess, "Upgrade has been completed!", true, kExitSuccess},
      // --watch --identify: a dock identified, then its port's news starts a pass again, and Ctrl+C
      // stops that pass at once; what the first pass found stays.
      {"identified, then the pass again stopped", {Identify(0, "", true), Stop(true, false, false)}, kExitSuccess,
       "nothing to write", false, kExitSuccess},
      {"the first pass stopped", {Stop(true, false, false)}, kExitRefused, "stopped before writing", false, kExitRefused},
      {"stopped while writing", {Stop(false, true, true)}, kExitWriteFailed, "stopped while writing", true, kExitWriteFailed},
      {"stopped before the loader switch", {Stop(false, false, false)}, kExitRefused, "stopped before writing", true, kExitRefused},
      {"stopped at a question, the dock reported", {Stop(false, true, false)}, kExitRefused, "stopped before writing", true,
       kExitRefused},
      // The dock was switched into its loader and its port never came back: not "no device".
      {"never back after the switch",
       {Write(IDS_CONNECTION_FAIL, "Connection failed.")}, kExitWriteFailed, "Connection failed.", false, kExitWriteFailed},
      {"cable lost during the download", {Write(0, "Cable connection lost!")}, kExitWriteFailed, "Cable connection lost!",
       true, kExitWriteFailed},
      {"no dock on the port, another written", {Write(IDS_CONNECTION_FAIL, "no dock", false)}, kExitNoDevice, "no dock", true,
       kExitSuccess},
      {"no dock anywhere", {Write(IDS_CONNECTION_FAIL, "no dock", false)}, kExitNoDevice, "no dock", false, kExitNoDevice},
      // A dock that already runs the package is done, not refused.
      {"up to date, alone", {UpToDate("nothing written: the dock already runs stack 1.0.27")}, kExitUpToDate,
       "nothing written: the dock already runs stack 1.0.27", false, kExitSuccess},
      {"up to date, another written", {UpToDate("nothing written: the dock already runs stack 1.0.27")}, kExitUpToDate,
       "nothing written: the dock already runs stack 1.0.27", true, kExitSuccess},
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

// With no write before it, the pass does set the outcome. The message is empty, so ApplyRun
// supplies the text, and runs stays 0 because an identify pass is not counted.
TEST(StationOutcomes, AnIdentifyPassAloneSaysWhatItFound) {
  PortOutcome port;
  ApplyRun(port, Identify(0, "", true).run, "");
  EXPECT_EQ(port.status, kExitSuccess);
  EXPECT_EQ(port.text, "nothing to write");
  EXPECT_TRUE(port.dockFound);
  EXPECT_EQ(port.runs, 0);
}

// A decision is an outcome filled in by hand for a port where nothing was run. It is copied to a
// fresh port, while a port with a failed write keeps its status, its text and its count of 1 run.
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

// --watch: a dock written (answered OK) that comes back still asking for what it was given.
TEST(StationOutcomes, ADockThatDidNotTakeItsImageIsAFailure) {
  // Sets only the software version and the plan.
  auto report = [](std::string software, std::vector<ImagePlan> plan) {
    DockReport r;
    r.softwareVersion = software;
    r.plan = std::move(plan);
    return r;
  };
  const ImagePlan stack{APP_ROM_TYPE, PlanAction::Write, "1.0.20", "1.0.27"};
  const ImagePlan boot{BOOT_ROM_TYPE, PlanAction::Write, "3.0.0", "4.0.0"};
  // The report from before the write, against which every case's later report is held.
  const DockReport written = report("1.0.20", {boot, stack});
  struct Case {
    const char* name;
    DockReport now;
    std::string text;
  };
  // An image counts as not taken when both reports plan to write it. The text gives the version
  // the dock reports now, 1.0.21 in the fourth case, not the 1.0.20 from before. The module in the
  // fifth case is missing from the first plan, so it is no failure.
  const Case cases[] = {
      {"took both: nothing to write", report("1.0.27", {}), ""},
      {"kept its stack", report("1.0.20", {stack}), "the dock still reports 1.0.20 after the write"},
      {"kept both", report("1.0.20", {boot, stack}),
       "the dock still reports bootloader 3.0.0, 1.0.20 after the write"},
      {"reports another version than written", report("1.0.21", {{APP_ROM_TYPE, PlanAction::Write, "1.0.21", "1.0.27"}}),
       "the dock still reports 1.0.21 after the write"},
      {"only a module to write, never written before",
       report("1.0.27", {{RM5200_ROM_TYPE, PlanAction::Write, "2.0.9", "2.0.11"}}), ""},
      {"up to date", report("1.0.27", {{APP_ROM_TYPE, PlanAction::UpToDate, "1.0.27", "1.0.27"}}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ImagesNotTaken(written, c.now), c.text) << c.name;

  PortOutcome port;
  ApplyRun(port, Write(IDS_UPGRADE_COMPLETE_2, "Upgrade has been completed!").run, "Upgrade has been completed!");
  // Unlike an identify pass, this does replace a successful write: the port goes from kExitSuccess
  // to kExitWriteFailed and takes the new text.
  ApplyNotTaken(port, "the dock still reports 1.0.20 after the write");
  EXPECT_EQ(port.status, kExitWriteFailed);
  EXPECT_EQ(port.text, "the dock still reports 1.0.20 after the write");
  std::map<std::string, PortOutcome> ports{{"dock", port}};
  EXPECT_EQ(StationExitStatus(ports), kExitWriteFailed);
}

// A watching station tells the next dock on a port from the one it wrote there by the
// converter's USB serial number; without one on either side it is the same dock back.
TEST(StationOutcomes, AnotherDockIsToldByItsUsbSerialNumber) {
  const struct {
    const char* before;
    const char* now;
    bool another;
  } cases[] = {
      {"CRVD0001", "CRVD0001", false},  // the dock back from its reboot
      {"CRVD0001", "CRVD0002", true},   // the next dock on the same kernel name
      {"", "CRVD0002", false},          // nothing known of the first
      {"CRVD0001", "", false},          // the port gone again before it was looked at
      {"", "", false},                  // a pseudo-terminal
  };
  for (const auto& c : cases) EXPECT_EQ(AnotherDock(c.before, c.now), c.another) << c.before << " / " << c.now;
}

}  // namespace
}  // namespace corva::cli
