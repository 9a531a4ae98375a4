#include "platform/stop_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "platform/stoppable_thread.h"

namespace corva::platform {

namespace {

// The pipe's writing end, for the handler; -1 when no instance lives.
std::atomic<int> g_signalPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads it: it must not take a lock");

constexpr int kTaken[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void WriteSignalByte(int signal) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  const int fd = g_signalPipe.load();
  if (fd >= 0) [[maybe_unused]] ssize_t n = write(fd, &byte, 1);
  errno = saved;
}

StopSignal Meaning(int signal) {
  switch (signal) {
    case SIGTERM: return StopSignal::Terminate;
    case SIGHUP: return StopSignal::HangUp;
    default: return StopSignal::Interrupt;
  }
}

}  // namespace

struct StopSignals::Impl {
  int pipe[2] = {-1, -1};
  struct sigaction previous[3] = {};
  struct sigaction previousPipe = {};
  StoppableThread reader;
  bool active = false;
};

StopSignals::StopSignals(std::function<void(StopSignal)> onSignal) : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  if (pipe2(d.pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  const int readEnd = d.pipe[0];
  const bool started = d.reader.Start([readEnd, onSignal = std::move(onSignal)](int stopFd) {
    for (;;) {
      pollfd fds[2] = {{readEnd, POLLIN, 0}, {stopFd, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      unsigned char bytes[16];
      const ssize_t n = read(readEnd, bytes, sizeof bytes);
      for (ssize_t i = 0; i < n; ++i) onSignal(Meaning(bytes[i]));
    }
  });
  if (!started) return;
  g_signalPipe.store(d.pipe[1]);
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // a read or write under way goes on as if nothing came
  action.sa_handler = WriteSignalByte;
  for (int i = 0; i < 3; ++i) sigaction(kTaken[i], &action, &d.previous[i]);
  struct sigaction ignore {};
  sigemptyset(&ignore.sa_mask);
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &d.previousPipe);
  d.active = true;
}

StopSignals::~StopSignals() {
  Impl& d = *impl_;
  if (d.active) {
    for (int i = 0; i < 3; ++i) sigaction(kTaken[i], &d.previous[i], nullptr);
    sigaction(SIGPIPE, &d.previousPipe, nullptr);
    g_signalPipe.store(-1);
  }
  d.reader.Stop();
  for (int fd : d.pipe) {
    if (fd >= 0) close(fd);
  }
}

bool StopSignals::active() const { return impl_->active; }

}  // namespace corva::platform
