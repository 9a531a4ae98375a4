#include "bench/paced_link.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/posix_serial.h"

namespace corva::bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBitsPerByte = 10;
constexpr auto kSlice = std::chrono::milliseconds(5);

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

struct Terminal {
  int master = -1;
  int slave = -1;
};

bool OpenTerminal(int baud, Terminal* t, std::string* error) {
  t->master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  char name[128] = {};
  if (t->master < 0 || grantpt(t->master) != 0 || unlockpt(t->master) != 0 ||
      ptsname_r(t->master, name, sizeof name) != 0) {
    *error = Errno("pseudo-terminal");
    return false;
  }
  // Blocking, as a program expects of its terminal; close-on-exec, so only its own child keeps it.
  t->slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (t->slave < 0) {
    *error = Errno(name);
    return false;
  }
  termios tio{};
  tcgetattr(t->slave, &tio);
  cfmakeraw(&tio);
  cfsetispeed(&tio, platform::TermiosSpeed(baud));
  cfsetospeed(&tio, platform::TermiosSpeed(baud));
  tcsetattr(t->slave, TCSANOW, &tio);
  return true;
}

void CloseTerminal(Terminal* t) {
  if (t->slave >= 0) close(t->slave);
  if (t->master >= 0) close(t->master);
  t->slave = t->master = -1;
}

// The program gets the terminal as its controlling terminal and its standard input and output.
pid_t Spawn(const std::vector<std::string>& argv, int slave, const std::string& dir, const sigset_t& oldMask) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  sigprocmask(SIG_SETMASK, &oldMask, nullptr);
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  if (dup2(slave, STDIN_FILENO) < 0 || dup2(slave, STDOUT_FILENO) < 0) _exit(126);
  if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

// One direction of the line. What the sending program writes is taken off its terminal at once
// into a transmit queue of a UART's driver size: a program that drains and flushes its terminal
// before it exits (sz does) must not lose bytes a real port would already have sent. From the
// queue, slices go on the line and reach the far terminal when their line time is over.
struct Direction {
  static constexpr size_t kQueueBytes = 4096;

  int from = -1;
  int to = -1;
  bool open = true;  // the sending program's terminal still delivers
  std::vector<uint8_t> queue;
  Clock::time_point lineFree{};  // when the slice on the line has arrived
  std::vector<uint8_t> onLine;
  std::vector<uint8_t> pending;  // arrived, waiting for room in the far terminal
  uint64_t bytes = 0;

  bool WantsRead() const { return open && queue.size() < kQueueBytes; }
  bool Busy() const { return !onLine.empty(); }

  // Moves what is due: an arrived slice to the far terminal, the next slice onto the line.
  void Step(int baud, Clock::time_point now) {
    if (!onLine.empty() && now >= lineFree) {
      pending.insert(pending.end(), onLine.begin(), onLine.end());
      onLine.clear();
    }
    if (onLine.empty() && !queue.empty()) {
      const size_t slice = std::max<size_t>(1, static_cast<size_t>(baud / kBitsPerByte / 200));  // 5 ms
      const size_t n = std::min(slice, queue.size());
      onLine.assign(queue.begin(), queue.begin() + static_cast<long>(n));
      queue.erase(queue.begin(), queue.begin() + static_cast<long>(n));
      // The line's own clock: wake-up delays do not add up, unless the line was idle.
      if (lineFree + kSlice < now) lineFree = now;
      lineFree += std::chrono::nanoseconds(static_cast<int64_t>(n) * kBitsPerByte * 1'000'000'000LL / baud);
    }
    size_t done = 0;
    while (done < pending.size()) {
      const ssize_t n = write(to, pending.data() + done, pending.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        break;
      } else {
        done = pending.size();  // the far program is gone: nobody takes these bytes
      }
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<long>(done));
  }

  void Read() {
    uint8_t chunk[kQueueBytes];
    const ssize_t n = read(from, chunk, kQueueBytes - queue.size());
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
      open = false;  // EIO: the program has closed its terminal
      return;
    }
    queue.insert(queue.end(), chunk, chunk + n);
    bytes += static_cast<uint64_t>(n);
  }
};

int MillisUntil(Clock::time_point t, Clock::time_point now) {
  if (t <= now) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(t - now).count());
}

}  // namespace

bool RunPacedLink(int baud, const std::vector<std::string>& first, const std::vector<std::string>& second,
                  const std::string& secondDir, int firstDelayMs, double timeoutSeconds, PacedLinkResult* result,
                  std::string* error) {
  if (platform::TermiosSpeed(baud) == B0 || first.empty() || second.empty()) {
    *error = "a known rate and two programs are needed";
    return false;
  }
  Terminal a, b;
  if (!OpenTerminal(baud, &a, error) || !OpenTerminal(baud, &b, error)) {
    CloseTerminal(&a);
    CloseTerminal(&b);
    return false;
  }

  // Children's ends are reported through a signal descriptor, so the relay never polls for them.
  sigset_t childMask, oldMask;
  sigemptyset(&childMask);
  sigaddset(&childMask, SIGCHLD);
  sigprocmask(SIG_BLOCK, &childMask, &oldMask);
  const int signals = signalfd(-1, &childMask, SFD_NONBLOCK | SFD_CLOEXEC);

  // The second program (the receiver) goes first and has set up its terminal when the first
  // starts: two programs started at once race for the line's first bytes, and a lost opening
  // costs a protocol like ZMODEM its 10-30 s time-outs. The time runs from the first one's start.
  pid_t pids[2] = {-1, Spawn(second, b.slave, secondDir, oldMask)};
  if (pids[1] > 0) usleep(static_cast<useconds_t>(firstDelayMs) * 1000);
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
  if (pids[1] > 0) pids[0] = Spawn(first, a.slave, "", oldMask);
  int status[2] = {-1, -1};
  bool ended[2] = {false, false};
  if (pids[0] < 0 || pids[1] < 0) {
    *error = Errno("fork");
    for (int i = 0; i < 2; ++i) {
      if (pids[i] > 0) {
        kill(pids[i], SIGKILL);
        waitpid(pids[i], nullptr, 0);
      }
    }
    sigprocmask(SIG_SETMASK, &oldMask, nullptr);
    if (signals >= 0) close(signals);
    CloseTerminal(&a);
    CloseTerminal(&b);
    return false;
  }
  // Only the children hold the terminals now: a terminal reads EIO once its program has ended.
  close(a.slave);
  close(b.slave);
  a.slave = b.slave = -1;

  Direction dirs[2];
  dirs[0].from = a.master;
  dirs[0].to = b.master;
  dirs[1].from = b.master;
  dirs[1].to = a.master;
  auto end = start;
  auto firstEnd = start;

  while (!(ended[0] && ended[1])) {
    auto now = Clock::now();
    if (now >= deadline) {
      for (int i = 0; i < 2; ++i) {
        if (!ended[i] && pids[i] > 0) kill(pids[i], SIGKILL);
      }
      for (int i = 0; i < 2; ++i) {
        if (!ended[i] && pids[i] > 0) waitpid(pids[i], &status[i], 0);
      }
      result->timedOut = true;
      end = Clock::now();
      if (!ended[0]) firstEnd = end;
      break;
    }
    for (auto& d : dirs) d.Step(baud, now);

    pollfd fds[3] = {{signals, POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}};
    int timeout = MillisUntil(deadline, now);
    for (int i = 0; i < 2; ++i) {
      short events = 0;
      if (dirs[i].WantsRead()) events |= POLLIN;
      if (!dirs[1 - i].pending.empty()) events |= POLLOUT;
      // A terminal with nothing asked of it is left out: a hung-up one would wake the poll at once.
      if (events != 0) fds[1 + i] = {dirs[i].from, events, 0};
      if (dirs[i].Busy()) timeout = std::min(timeout, MillisUntil(dirs[i].lineFree, now));
    }
    const int r = poll(fds, 3, timeout);
    if (r < 0 && errno != EINTR) {
      *error = Errno("poll");
      break;
    }
    now = Clock::now();
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info;
      while (read(signals, &info, sizeof info) > 0) {
      }
      for (int i = 0; i < 2; ++i) {
        if (!ended[i] && pids[i] > 0 && waitpid(pids[i], &status[i], WNOHANG) == pids[i]) {
          ended[i] = true;
          end = now;
          if (i == 0) firstEnd = now;
        }
      }
    }
    for (int i = 0; i < 2; ++i) {
      if ((fds[1 + i].revents & (POLLIN | POLLHUP | POLLERR)) && dirs[i].WantsRead()) dirs[i].Read();
    }
  }

  sigprocmask(SIG_SETMASK, &oldMask, nullptr);
  if (signals >= 0) close(signals);
  CloseTerminal(&a);
  CloseTerminal(&b);
  result->seconds = std::chrono::duration<double>(end - start).count();
  result->firstSeconds = std::chrono::duration<double>(firstEnd - start).count();
  result->bytesOut = dirs[0].bytes;
  result->bytesBack = dirs[1].bytes;
  result->firstStatus = status[0];
  result->secondStatus = status[1];
  return error->empty();
}

}  // namespace corva::bench
