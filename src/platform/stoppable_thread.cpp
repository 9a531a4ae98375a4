/*
 * Runs a body on a thread and ends it by writing to an eventfd the body polls.
 */
#include "platform/stoppable_thread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace corva::platform {

bool StoppableThread::Start(std::function<void(int stopFd)> body) {
  Stop();
  stopFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (stopFd_ < 0) return false;
  thread_ = std::thread([body = std::move(body), stopFd = stopFd_] { body(stopFd); });
  return true;
}

void StoppableThread::Stop() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(stopFd_, &one, sizeof one);
    // Join before the close, or the body could poll a descriptor already closed or reused.
    thread_.join();
  }
  if (stopFd_ >= 0) close(stopFd_);
  stopFd_ = -1;
}

}  // namespace corva::platform
