// The requests to stop that reach a process from outside: Ctrl+C, a termination request, the
// terminal closing. A front end that has something to finish (a dock half written, a history row
// to complete) takes them with StopSignals and decides what each one means.
#pragma once

#include <functional>
#include <memory>

namespace corva::platform {

enum class StopSignal {
  Interrupt,  // Ctrl+C (SIGINT; on Windows the console's Ctrl+C and Ctrl+Break)
  Terminate,  // SIGTERM (on Windows the session ending: log-off, shut-down)
  HangUp,     // the terminal closed (SIGHUP; on Windows the console window closed)
};

// While an instance lives, these signals no longer end the process: each one is handed to
// `onSignal`, once, in the order they came, on a thread of the instance's own (never in a signal
// handler, so the callback may lock, post and allocate). The signal handler itself only writes
// a byte to a pipe. Writing to a pipe whose reader is gone fails with EPIPE instead of ending
// the process meanwhile, so that what the run still has to say and keep is not cut off.
// Destroying it puts the previous handling back. One instance at a time.
class StopSignals {
 public:
  explicit StopSignals(std::function<void(StopSignal)> onSignal);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // False when the signals could not be taken (they then keep their default effect).
  bool active() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace corva::platform
