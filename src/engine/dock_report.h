// What the engine found on the dock and what it will do, reported once per run before the dock is
// switched into its loader (or when the run stops before that).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "firmware/rom_types.h"

namespace corva {

// What the run does with one image.
enum class PlanAction {
  Write,       // the image will be written
  UpToDate,    // the dock already runs this version; the image is passed over
  Refused,     // the run stops here with `messageId`
  NotReached,  // an earlier image stops the run, so this one is never looked at
};

struct ImagePlan {
  int32_t romType = 0;     // APP_ROM_TYPE, BOOT_ROM_TYPE or RM5200_ROM_TYPE
  PlanAction action = PlanAction::Write;
  std::string oldVersion;  // the dock's, "major.minor.build"; empty when unknown
  std::string newVersion;  // the image's; empty when unknown
  int messageId = 0;       // Refused: the message id the run ends with
  bool modeChange = false; // a stack of another edition or product type than the dock's (allowed)
};

struct DockReport {
  std::string port;
  int baud = 0;
  std::string hardware;       // the dock's hardware (BSP) text, from "+HWVER: "
  std::string model;          // the model characters of the hardware text
  int stackNumber = -1;       // the stack number of "+GGMM: ", -1 when the dock gave none
  std::string software;       // the dock's software version text
  std::string softwareVersion;  // the same as "major.minor.build"; empty when unknown
  bool emergency = false;     // the dock is in its EMERGENCY boot mode
  bool manufacturerMatched = false;
  bool chargerChecked = false;     // the dock answered the charger query
  bool chargerConnected = false;
  int batteryLevel = -1;           // 0 to 9 from "+CBCL: ", -1 when not asked or not given
  std::string moduleVersion;       // a Meridox's BT/Wi-Fi module; empty when not asked
  bool identifyOnly = false;       // the run ends here without writing
  // The run goes on from this report to switch the dock into its loader (or its module into its
  // upgrade): from then on the dock may be half written, whatever the run ends with. False for a
  // report made because the run stops (a refusal) and for an identify-only run.
  bool loaderSwitch = false;
  std::vector<ImagePlan> plan;     // in the order the run writes them
};

}  // namespace corva
