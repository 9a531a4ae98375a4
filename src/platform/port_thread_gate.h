// The bond between a serial link and its port thread, for a link whose close must not wait
// without limit: a port thread can hang in the system's open or line-settings call on a dying
// device. The thread reports through the gate and tells it when it ends; the link's close waits
// for that a bounded time and then cuts the thread off from the events. A thread still busy after
// that is let go: whatever it uses it owns with the link (a shared state), it finishes on its own,
// and nothing it reports reaches the events, so it never touches the link's owner once the close
// has returned.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/serial_link.h"

namespace corva::platform {

class PortThreadGate {
 public:
  explicit PortThreadGate(SerialLinkEvents& events) : events_(&events) {}
  PortThreadGate(const PortThreadGate&) = delete;
  PortThreadGate& operator=(const PortThreadGate&) = delete;

  // Port thread: runs `call(events)` unless the close has cut the thread off; false then. The
  // close waits for a call in progress, so a call must not wait for the close.
  template <typename Call>
  bool Report(Call&& call) {
    std::lock_guard lock(mutex_);
    if (events_ == nullptr) return false;
    call(*events_);
    return true;
  }

  // Port thread: its last act.
  void ThreadEnded();

  // The link's close: waits until the thread has ended, at most `limit`, then cuts it off from
  // the events. True when the thread had ended (it can be joined at once); false when it is
  // still busy and must be let go.
  bool Close(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool threadEnded_ = false;
  SerialLinkEvents* events_;
};

}  // namespace corva::platform
