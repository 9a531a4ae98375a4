#include "sim/pty_port.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstring>
#include <memory>

namespace corva::sim {

namespace {

constexpr uint32_t kHostBytes = 1;
constexpr size_t kMaxPending = 1u << 20;  // output nobody reads is dropped beyond this
constexpr size_t kReadChunk = 65536;
// How far a paced line's clock may run behind a late reader before the time counts as a pause.
constexpr auto kMaxCatchUp = std::chrono::seconds(1);

int BaudOf(speed_t speed) {
  switch (speed) {
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    case B460800: return 460800;
    case B921600: return 921600;
    default: return 0;
  }
}

int HostBaudOf(int master) {
  termios tio{};
  if (master < 0 || tcgetattr(master, &tio) != 0) return 0;
  return BaudOf(cfgetospeed(&tio));
}

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

PtyPort::PtyPort(platform::EventLoop& loop, std::string folder, std::string name, bool paceReads)
    : loop_(loop), folder_(std::move(folder)), linkPath_(folder_ + "/" + name), paceReads_(paceReads) {
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

PtyPort::~PtyPort() {
  Vanish();
  loop_.Forget(this);
  if (wake_ >= 0) close(wake_);
}

std::string PtyPort::slavePath() const {
  std::lock_guard lock(mutex_);
  return slavePath_;
}

int PtyPort::HostBaud() const {
  std::lock_guard lock(mutex_);
  return HostBaudOf(master_);
}

void PtyPort::Appear() {
  Vanish();
  error_.clear();
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  char name[128] = {};
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    error_ = Errno("pseudo-terminal");
    if (master >= 0) close(master);
    return;
  }
  const int slave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) {
    error_ = Errno(name);
    close(master);
    return;
  }
  // Raw from the start: a fresh terminal echoes, which would hand the device its own output.
  termios tio{};
  tcgetattr(slave, &tio);
  cfmakeraw(&tio);
  cfsetispeed(&tio, B115200);
  cfsetospeed(&tio, B115200);
  tcsetattr(slave, TCSANOW, &tio);

  // Link under a temporary name and rename over the port's name: the port appears at once. The
  // temporary name is hidden (a leading dot), so a program watching the folder never takes it
  // for a port of its own.
  const std::string::size_type slash = linkPath_.rfind('/');
  const std::string temporary = slash == std::string::npos
                                    ? "." + linkPath_ + ".new"
                                    : linkPath_.substr(0, slash + 1) + "." + linkPath_.substr(slash + 1) + ".new";
  unlink(temporary.c_str());
  if (symlink(name, temporary.c_str()) != 0 || rename(temporary.c_str(), linkPath_.c_str()) != 0) {
    error_ = Errno(linkPath_.c_str());
    unlink(temporary.c_str());
    close(slave);
    close(master);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    master_ = master;
    slave_ = slave;
    slavePath_ = name;
    pending_.clear();
  }
  stop_.store(false);
  reader_ = std::thread([this] { ReaderLoop(); });
}

void PtyPort::StopReader() {
  if (!reader_.joinable()) return;
  stop_.store(true);
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
  reader_.join();
}

void PtyPort::Vanish() {
  StopReader();
  std::lock_guard lock(mutex_);
  if (master_ < 0) return;
  unlink(linkPath_.c_str());
  close(master_);  // hangs up a host that has the slave open
  close(slave_);
  master_ = -1;
  slave_ = -1;
  slavePath_.clear();
  pending_.clear();
}

void PtyPort::Transmit(const uint8_t* data, size_t size) {
  std::lock_guard lock(mutex_);
  if (master_ < 0) return;
  const bool wasEmpty = pending_.empty();
  if (pending_.size() + size > kMaxPending) return;
  pending_.insert(pending_.end(), data, data + size);
  FlushPendingLocked();
  if (wasEmpty && !pending_.empty()) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);  // the reader waits for room
  }
}

void PtyPort::FlushPendingLocked() {
  size_t done = 0;
  while (done < pending_.size()) {
    const ssize_t n = write(master_, pending_.data() + done, pending_.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // full (EAGAIN) or broken: the rest waits
    }
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(done));
}

intptr_t PtyPort::HandleMessage(const platform::Message& message) {
  if (message.id != kHostBytes || device_ == nullptr) return 0;
  const auto bytes = std::static_pointer_cast<const std::vector<uint8_t>>(message.payload);
  device_->Receive(bytes->data(), bytes->size(), static_cast<int>(message.wParam));
  return 0;
}

// Reads what the host writes and hands it to the loop with the rate the host had set, and
// writes out what the terminal had no room for.
void PtyPort::ReaderLoop() {
  int master;
  {
    std::lock_guard lock(mutex_);
    master = master_;
  }
  std::vector<uint8_t> chunk(kReadChunk);
  auto readableAt = std::chrono::steady_clock::now();
  // With pacing, the slice last read is on the line until `readableAt` and reaches the device
  // then, as its last byte would on a real line: never before its bits could have arrived.
  std::shared_ptr<std::vector<uint8_t>> onLine;
  int onLineBaud = 0;
  bool follows = false;  // a slice has just crossed the line: bytes already waiting follow it

  // Reads what the host wrote: with pacing one slice of 5 ms, put on the line; else all of it.
  auto take = [&](bool followsSlice) {
    // The host's rate is looked at before the read: it may change it right after its write.
    const int hostBaud = HostBaudOf(master);
    const int lineBaud = lineBaud_.load();
    const bool paced = paceReads_ && lineBaud > 0;
    const size_t limit = paced ? std::max<size_t>(1, static_cast<size_t>(lineBaud / 10 / 200)) : chunk.size();
    const ssize_t n = read(master, chunk.data(), limit);
    if (n <= 0) return false;  // EAGAIN; the slave is held open, so there is no hang-up to see
    auto bytes = std::make_shared<std::vector<uint8_t>>(chunk.begin(), chunk.begin() + n);
    if (!paced) {
      loop_.Post(this, platform::Message{kHostBytes, static_cast<uintptr_t>(hostBaud), 0, std::move(bytes)});
      return true;
    }
    // The line's own clock: on a busy line the next slice starts where the last one ended, so a
    // late wake-up of this thread is caught up instead of adding up; after a pause, it starts now.
    const auto readTime = std::chrono::steady_clock::now();
    if (!followsSlice || readableAt + kMaxCatchUp < readTime) readableAt = std::max(readableAt, readTime);
    readableAt += std::chrono::nanoseconds(static_cast<int64_t>(n) * 10 * 1'000'000'000LL / lineBaud);
    onLine = std::move(bytes);
    onLineBaud = hostBaud;
    return true;
  };

  while (!stop_.load()) {
    bool wantWrite;
    {
      std::lock_guard lock(mutex_);
      wantWrite = !pending_.empty();
    }
    const auto now = std::chrono::steady_clock::now();
    const bool paused = now < readableAt;
    if (onLine && !paused) {
      loop_.Post(this, platform::Message{kHostBytes, static_cast<uintptr_t>(onLineBaud), 0, std::move(onLine)});
      onLine.reset();
      follows = true;
    }
    if (follows && !paused) {
      follows = false;
      if (take(true)) continue;
    }
    pollfd fds[2] = {{wake_, POLLIN, 0}, {master, static_cast<short>((paused ? 0 : POLLIN) | (wantWrite ? POLLOUT : 0)), 0}};
    int timeout = -1;
    if (paused) {
      timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(readableAt - now).count());
    }
    const int r = poll(fds, 2, timeout);
    if (r < 0 && errno != EINTR) break;
    if (stop_.load()) break;
    if (fds[0].revents & POLLIN) {
      uint64_t value;
      while (read(wake_, &value, sizeof value) > 0) {
      }
    }
    if (fds[1].revents & POLLOUT) {
      std::lock_guard lock(mutex_);
      FlushPendingLocked();
    }
    if (fds[1].revents & POLLIN) take(false);
  }
}

}  // namespace corva::sim
