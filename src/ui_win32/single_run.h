// One download at a time on this desktop: a window holds a named mutex of the user's session
// from Start until its run ends, and a window whose Start finds it held says so and starts
// nothing, so that no second engine opens the port of the dock being written. An idle window
// holds nothing, so it never stands in the way of another's Start. Pure, so that the rule is
// tested on any system; the window makes the mutex.
#pragma once

#include <string>

namespace corva::win {

// The mutex's name: "Local\" keeps it to the user's session.
inline constexpr const wchar_t* kRunMutexName = L"Local\\ULVO.CorvaDockUpgrader.Run";

// What creating the mutex at Start found.
enum class RunMutex {
  Created,        // made by this window: no other run
  AlreadyExists,  // another window holds it: its run is going on
  AccessDenied,   // it exists, made by a program this one may not open: treated as held
  Failed,         // it could not be made at all (out of resources)
};

struct StartDecision {
  bool start = false;
  bool holdMutex = false;  // keep the handle until the run ends
  std::string message;     // a message box to show instead of starting (empty: none)
};

inline StartDecision DecideStart(RunMutex found) {
  switch (found) {
    case RunMutex::Created:
      return {true, true, {}};
    case RunMutex::AlreadyExists:
    case RunMutex::AccessDenied:
      return {false, false,
              "Another CorvaDock Upgrader window is upgrading a dock now.\n"
              "Wait until it has finished, then press START again."};
    case RunMutex::Failed:
    default:
      // The guard is a courtesy: without it the run goes ahead as before.
      return {true, false, {}};
  }
}

}  // namespace corva::win
