/*
 * Ends the bond under the mutex that Report also holds, so no report overlaps the cut-off.
 */
#include "platform/port_thread_gate.h"

namespace corva::platform {

void PortThreadGate::ThreadEnded() {
  {
    std::lock_guard lock(mutex_);
    threadEnded_ = true;
  }
  ended_.notify_all();
}

bool PortThreadGate::Close(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Returns at once if the thread ended earlier.
  const bool ended = ended_.wait_for(lock, limit, [this] { return threadEnded_; });
  events_ = nullptr;
  return ended;
}

}  // namespace corva::platform
