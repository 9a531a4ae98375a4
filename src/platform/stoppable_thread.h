// A watcher thread that waits in poll() and is stopped from outside: Start hands the body a
// descriptor that becomes readable when Stop is called; Stop then joins the thread.
#pragma once

#include <functional>
#include <thread>

namespace corva::platform {

class StoppableThread {
 public:
  StoppableThread() = default;
  StoppableThread(const StoppableThread&) = delete;
  StoppableThread& operator=(const StoppableThread&) = delete;
  ~StoppableThread() { Stop(); }

  // Runs `body(stopFd)` on a new thread; the body returns once `stopFd` is readable. False when
  // the stop descriptor cannot be made (the body does not run).
  bool Start(std::function<void(int stopFd)> body);
  // Wakes the body through its descriptor and joins it; harmless when nothing runs.
  void Stop();

 private:
  std::thread thread_;
  int stopFd_ = -1;
};

}  // namespace corva::platform
