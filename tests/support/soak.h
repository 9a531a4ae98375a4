// The fault soak: whole runs of the engine against a simulated dock on the virtual clock, each
// with a package, a device and faults drawn from one seed, and the properties every run must
// keep whatever went wrong on the line:
//   - the run ends (buttons back, engine idle) within kSoakTimeLimit of virtual time;
//   - a success message comes only when every image area the dock wrote holds its source exactly,
//     and the image the message names was written;
//   - any other end shows a failure message, or is one of the silent ends the engine documents
//     (a question answered No, the cable-lost box, a loader in an unknown mode, a package
//     without a stack or bootloader image);
//   - image buffers are released (m_nAllocCount back to 0), no descriptor and no thread is left.
//
// Drop plans (DrawDropPlan) check the promise that a dock that comes back is upgraded: a
// Meridox whose USB port drops during the loader switches, the module's dialogue and between
// images, repeatedly, with and without re-enumeration. Each plan carries its oracle: a dock that
// keeps the device contract and comes back within the run's time limits ends 149 with every image
// of the package written byte for byte; one that does not (a port gone for good, a reboot that
// never returns) ends with a failure message, classed by whether the loader switch was sent.
//
// A seed always draws the same run as long as DrawSoakPlan is unchanged; the regression table
// in tests/soak_test.cpp keeps each seed's description so that a change of the draw shows.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/connection_profile.h"
#include "pack/pack.h"
#include "sim/device_config.h"

namespace corva::test {

constexpr std::chrono::hours kSoakTimeLimit{2};

// What a plan's end must be beyond the properties every run keeps.
enum class SoakOracle {
  Ends,      // the classic draw: any documented end
  Upgraded,  // 149, every image of the package written byte for byte
  Fails,     // a failure message (never a success, never a silent end)
};

struct SoakPlan {
  uint64_t seed = 0;
  sim::DeviceConfig device;
  std::vector<std::string> faults;  // rules as the simulator's command line takes them
  bool otherDock = false;           // a dock of another hardware generation on a second port
  bool plainFile = false;           // the first entry as a plain .bin file instead of a package
  std::vector<pack::PackageEntry> entries;
  intptr_t forced = 0;              // START_FORCE_* bits
  bool fixedPort = false;           // the user fixed the dock's port (not drawn: set by a test)
  ConnectionProfile profile = ConnectionProfile::Described;  // not drawn: set by a test
  std::deque<int> answers;          // to the engine's questions, in order; No when they run out
  SoakOracle oracle = SoakOracle::Ends;
  std::string Describe() const;     // one line that names everything drawn
};

SoakPlan DrawSoakPlan(uint64_t seed);
// A drop plan (see above) with its oracle.
SoakPlan DrawDropPlan(uint64_t seed);

// The class of a run's end as the soak checks it: 0 success, 4 failed while writing (the dock was
// told to switch into a loader: "AT+UPAPP\r", "AT+UPBOOT\r" or the module's "AT+WUPG\r"),
// 3 no device (142, 147 before any switch), 1 refused or failed before any switch. (The front
// ends' own rule over {message, switch sent, state} lives in src/ui_common; the two must agree.)
int SoakOutcomeClass(int outcome, bool switchSent);

struct SoakResult {
  bool ok = true;
  std::string failure;  // what was broken, when !ok
  int outcome = 0;      // the last message the window would show (0: none)
  std::chrono::milliseconds elapsed{0};
  std::vector<sim::ImageKind> flashed;  // images the dock finished, in order
  int faultsFired = 0;
  bool switchSent = false;  // a loader switch command reached the line
  int outcomeClass = 0;     // SoakOutcomeClass
};

// Runs the plan; `trace`, when given, receives the engine's log and the device's trace, a line
// at a time, each stamped with the virtual time.
SoakResult RunSoak(const SoakPlan& plan, const std::function<void(const std::string&)>& trace = nullptr);

// Runs `previous` and then `plan` on the same engine, as one window runs them one after the other
// (the first run's docks are unplugged before the second). The result is the second run's: its
// outcome must be the one the plan has on a fresh engine.
SoakResult RunSoakAfter(const SoakPlan& previous, const SoakPlan& plan);

}  // namespace corva::test
