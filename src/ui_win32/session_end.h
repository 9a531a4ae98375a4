// Whether the window may let Windows end the session (a restart, a shut-down, a log-off, such as
// Windows Update's) now: not while the dock is between the loader switch and the end of the run,
// where a killed write leaves it in its loader without a working application. Pure, so that the
// rule is tested on any system; the window asks Windows to wait with the reason given
// (ShutdownBlockReasonCreate) and refuses WM_QUERYENDSESSION.
#pragma once

#include <string>

namespace corva::win {

// Where the window's run stands, as the window sees it.
struct RunState {
  bool runActive = false;         // from Start until the buttons come back
  bool loaderSwitchSent = false;  // the engine's log has shown the loader switch of this run
  bool downloading = false;       // an image download is under way
};

struct SessionEndDecision {
  bool block = false;
  std::string reason;  // shown by Windows beside the program's name while it blocks
};

inline SessionEndDecision DecideSessionEnd(const RunState& run) {
  const bool dockInLoader = run.downloading || (run.runActive && run.loaderSwitchSent);
  if (!dockInLoader) return {};
  return {true, "New firmware is being written to the CorvaDock. Restarting now could leave the dock unusable; "
                "wait until the upgrade has finished."};
}

}  // namespace corva::win
