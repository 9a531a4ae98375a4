// What the engine's log has shown since the last Start, for a window to decide on: a port refused
// for lack of permission (the window adds the hint to its failure box) and the dock told to switch
// into its loader (from then on, leaving asks first). Written on the engine thread, read on the
// GUI thread.
#pragma once

#include <atomic>

#include "engine/log.h"
#include "engine/run_notes.h"

namespace corva::ui {

class RunWatch {
 public:
  // A new run: what the last one showed no longer holds.
  void Restart() {
    permissionDenied_.store(false);
    loaderSwitchSent_.store(false);
  }
  void OnLogLine(const LogLine& line) {
    if (IsPortPermissionDenied(line)) permissionDenied_.store(true);
    if (IsLoaderSwitch(line)) loaderSwitchSent_.store(true);
  }
  bool PortPermissionDenied() const { return permissionDenied_.load(); }
  bool LoaderSwitchSent() const { return loaderSwitchSent_.load(); }

 private:
  std::atomic<bool> permissionDenied_{false};
  std::atomic<bool> loaderSwitchSent_{false};
};

}  // namespace corva::ui
