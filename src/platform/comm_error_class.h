// What a failed wait for line events means, by the system's error code: the port is gone (the
// device was pulled out or rebooted off the bus), the failure is passing, or it is nothing at
// all. Plain numbers, so the decision is the same on every system and tested everywhere; the
// Windows port thread and the in-process ports both decide through it.
#pragma once

#include <cstdint>

namespace corva::platform {

// Windows system error codes the serial drivers return.
namespace syserr {
constexpr uint32_t kFileNotFound = 2;
constexpr uint32_t kAccessDenied = 5;
constexpr uint32_t kNotReady = 21;
constexpr uint32_t kBadCommand = 22;
constexpr uint32_t kGenFailure = 31;
constexpr uint32_t kDevNotExist = 55;
constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kOperationAborted = 995;
constexpr uint32_t kDeviceNotConnected = 1167;
constexpr uint32_t kDeviceRemoved = 1617;
}  // namespace syserr

enum class CommErrorClass {
  Gone,       // the device has left the bus: report it once, close the port, read no more
  Transient,  // the wait failed, the port may still work: wait again after a pause
  Ignore,     // not a line failure at all: wait again after a short pause, report nothing
};

// `portHasModemLines`: the port answered a modem-status request when it was opened. A real
// converter has modem lines, and its driver aborts the waits (995) when the device is removed;
// a port without them (a pseudo-terminal under wine) aborts a wait of its own accord.
CommErrorClass ClassifyCommError(uint32_t code, bool portHasModemLines);

const char* CommErrorClassName(CommErrorClass c);

// What the port thread does after one failed wait.
struct CommWaitAction {
  int report = 0;        // the code to hand to OnCommError; 0: nothing
  bool stop = false;     // the port is gone: release it and end the loop
  uint32_t pauseMs = 0;  // block this long (woken early by a close) before waiting again
};

// Follows the failed waits of one port thread, so that a gone port is reported once, a failure
// is never re-posted for ever, and no failure makes the thread loop without blocking.
class CommErrorPolicy {
 public:
  // A transient failure is reported (with its own code) once it has repeated this many times
  // with no successful wait and no byte read between them: the link is then broken.
  static constexpr int kTransientReportAfter = 10;
  static constexpr uint32_t kTransientPauseMs = 100;
  static constexpr uint32_t kIgnorePauseMs = 10;
  static constexpr uint32_t kLongestPauseMs = 1000;

  explicit CommErrorPolicy(bool portHasModemLines) : modemLines_(portHasModemLines) {}

  CommWaitAction OnWaitFailed(uint32_t code);
  // A wait that succeeded, or bytes that were read: the link works, a streak of failures ends.
  void OnLinkWorked();
  bool gone() const { return gone_; }

 private:
  bool modemLines_;
  bool gone_ = false;
  int streak_ = 0;           // failed waits in a row
  int transientStreak_ = 0;  // of them, transient failures
  bool reported_ = false;    // this streak was reported already
};

}  // namespace corva::platform
