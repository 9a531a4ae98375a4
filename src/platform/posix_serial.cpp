#include "platform/posix_serial.h"

#include "platform/port_directory.h"
#include "platform/port_open_failure.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace corva::platform {

speed_t TermiosSpeed(int baud) {
  switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B0;
  }
}

std::string SerialDevicePath(const std::string& name) {
  if (!name.empty() && name.front() == '/') return name;
  return "/dev/" + name;
}

namespace {

constexpr size_t kMaxChunk = 299900;  // the most one read takes, as the ring's slack requires

std::string Format(const char* format, const std::string& a, int b) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, a.c_str(), b, ErrnoText(b).c_str());
  return buffer;
}

void Drain(int fd) {
  uint64_t value;
  while (read(fd, &value, sizeof value) > 0) {
  }
}

void Signal(int fd) {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
}

// The exclusive mode belongs to the terminal, not to the descriptor: left set, it outlives the
// close while the other side (a simulator, a converter's driver) keeps the terminal, and every
// later open but root's fails with EBUSY. So it is cleared before every close.
void ClosePort(int fd) {
  ioctl(fd, TIOCNXCL);
  ::close(fd);
}

class PosixSerialLink final : public SerialLink {
 public:
  PosixSerialLink(PortSettings settings, std::string path, SerialLinkEvents& events, SerialDriverCalls& driver)
      : settings_(std::move(settings)), path_(std::move(path)), events_(events), lowLatency_(driver) {
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    abort_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    thread_ = std::thread([this] { PortThread(); });
  }

  ~PosixSerialLink() override {
    Close();
    if (wake_ >= 0) close(wake_);
    if (abort_ >= 0) close(abort_);
  }

  bool IsOpen() const override { return open_.load(); }

  bool Write(const uint8_t* data, size_t size, size_t* written, uint32_t timeoutMs) override {
    size_t done = 0;
    if (written) *written = 0;
    std::lock_guard lock(ioMutex_);
    if (!open_.load() || fd_ < 0) return false;
    Drain(abort_);
    if (gone_.load()) return false;  // the port thread found the device gone and aborts writes
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (done < size) {
      const ssize_t n = ::write(fd_, data + done, size - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        if (written) *written = done;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fds[2] = {{fd_, POLLOUT, 0}, {abort_, POLLIN, 0}};
      const int r = poll(fds, 2, static_cast<int>(left.count()));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      if (fds[1].revents & POLLIN) return false;
      if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
    }
    return true;
  }

  void AbortWrite() override {
    if (abort_ >= 0) Signal(abort_);
  }

  int SetBaudRate(int baud) override {
    std::lock_guard lock(ioMutex_);
    if (!open_.load() || fd_ < 0) return EBADF;
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) return errno;
    const speed_t speed = TermiosSpeed(baud);
    if (speed == B0) return EINVAL;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    if (tcsetattr(fd_, TCSANOW, &tio) != 0) return errno;
    tcflush(fd_, TCIOFLUSH);
    return 0;
  }

  void RoomAvailable() override {
    if (wake_ >= 0) Signal(wake_);
  }

  void Close() override {
    std::lock_guard lock(closeMutex_);
    stop_.store(true);
    if (wake_ >= 0) Signal(wake_);
    if (abort_ >= 0) Signal(abort_);  // a write still waiting gives up, as on Windows
    if (thread_.joinable()) thread_.join();
    std::lock_guard ioLock(ioMutex_);
    open_.store(false);
    if (fd_ >= 0) {
      lowLatency_.Restore(fd_);
      tcflush(fd_, TCIOFLUSH);
      ClosePort(fd_);
      fd_ = -1;
    }
  }

 private:
  // Opens and configures the port, reports the outcome, then reads until stopped.
  void PortThread() {
    if (wake_ < 0 || abort_ < 0) {
      events_.OnLinkLog("[CCom] 중첩입출력 이벤트 생성 실패");
    }
    int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int openError = fd < 0 ? errno : 0;
    // Root opens a terminal that another program holds in exclusive mode; that program's lock
    // is left as it is and the port counts as in use, as it does for every other user.
    int exclusive = 0;
    if (fd >= 0 && ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
      ::close(fd);
      fd = -1;
      openError = EBUSY;
    }
    if (fd < 0) {
      events_.OnOpenResult(openError);
      events_.OnLinkLog(Format("%s Port open fail - open fail errno[%d] %s\n", settings_.name, openError));
      return;
    }
    // Not shared while it is ours: a second opener gets EBUSY, as with an exclusive Windows handle.
    ioctl(fd, TIOCEXCL);
    if (const int error = Configure(fd); error != 0) {
      ClosePort(fd);
      events_.OnOpenResult(error);
      events_.OnLinkLog(Format("%s Serial setup Fail - termios fail errno[%d] %s ", settings_.name, error));
      return;
    }
    // Replies should not wait for the converter's latency timer; a driver that refuses leaves
    // the port as it is, which works, only slower on a converter.
    if (const int error = lowLatency_.Enable(fd); error != 0) {
      events_.OnLinkLog(Format("%s Low latency not set, the port is used as it is - TIOCSSERIAL errno[%d]\n",
                               settings_.name, error));
    }
    int lines = TIOCM_DTR;
    ioctl(fd, TIOCMBIS, &lines);  // raise DTR; a pseudo-terminal has none, which is fine
    {
      std::lock_guard lock(ioMutex_);
      if (stop_.load()) {
        // Closed while it opened: the port is let go again and no result is reported for it.
        lowLatency_.Restore(fd);
        ClosePort(fd);
        return;
      }
      fd_ = fd;
      open_.store(true);
    }
    events_.OnOpenResult(openError);
    ReadLoop();
  }

  int Configure(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return errno;
    const speed_t speed = TermiosSpeed(settings_.baud);
    if (speed == B0) return EINVAL;
    // Raw bytes: no line discipline, no echo, no translation.
    tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~CSIZE;
    switch (settings_.byteSize) {
      case 5: tio.c_cflag |= CS5; break;
      case 6: tio.c_cflag |= CS6; break;
      case 7: tio.c_cflag |= CS7; break;
      default: tio.c_cflag |= CS8; break;
    }
    if (settings_.parity == "NONE") {
      tio.c_cflag &= ~PARENB;
      tio.c_iflag &= ~INPCK;
    } else if (settings_.parity == "EVEN") {
      tio.c_cflag |= PARENB;
      tio.c_cflag &= ~PARODD;
      tio.c_iflag |= INPCK;
    } else if (settings_.parity == "ODD") {
      tio.c_cflag |= PARENB | PARODD;
      tio.c_iflag |= INPCK;
    }
    if (settings_.stopBits == 1) tio.c_cflag &= ~CSTOPB;
    if (settings_.stopBits == 2) tio.c_cflag |= CSTOPB;
    tio.c_cflag |= CREAD | CLOCAL | CRTSCTS;  // RTS/CTS handshake on
    // VMIN 1: an empty queue reads as EAGAIN (the descriptor is non-blocking), so a read of 0
    // bytes can only mean a hang-up.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) return errno;
    tcflush(fd, TCIOFLUSH);
    return 0;
  }

  void ReadLoop() {
    std::vector<uint8_t> chunk(kMaxChunk);
    int modem = 0;
    const bool haveModemLines = ioctl(fd_, TIOCMGET, &modem) == 0;
    while (!stop_.load()) {
      const size_t room = events_.ReceiveRoom();
      pollfd fds[2] = {{wake_, POLLIN, 0}, {fd_, POLLIN, 0}};
      // A full ring is not read (the kernel keeps the bytes) until the engine has made room.
      const int count = room == 0 ? 1 : 2;
      // Modem lines have no readiness event; where they exist they are looked at every 100 ms.
      const int timeout = haveModemLines ? 100 : -1;
      const int r = poll(fds, count, timeout);
      if (r < 0 && errno != EINTR) break;
      if (stop_.load()) break;
      if (fds[0].revents & POLLIN) Drain(wake_);
      if (haveModemLines) PollModemLines(&modem);
      if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
        if (!ReadAvailable(chunk)) {
          events_.OnCommError(kCommErrorDeviceGone);
          ReleaseGonePort();
          return;
        }
      }
    }
  }

  // The device is gone: writes stop and the descriptor is closed now, not when the engine gets
  // round to it, so that the returning device gets its old name back rather than a new one while
  // the old node is held open. The link stays open for the engine until it closes it.
  void ReleaseGonePort() {
    gone_.store(true);
    Signal(abort_);
    std::lock_guard lock(ioMutex_);
    if (fd_ >= 0) {
      lowLatency_.Restore(fd_);
      ClosePort(fd_);
      fd_ = -1;
    }
  }

  // Reads what is queued, as far as the receiver has room. False when the device is gone.
  bool ReadAvailable(std::vector<uint8_t>& chunk) {
    for (;;) {
      const size_t room = events_.ReceiveRoom();
      if (room == 0) return true;
      const ssize_t n = ::read(fd_, chunk.data(), std::min(room, chunk.size()));
      if (n > 0) {
        events_.OnReceived(chunk.data(), static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return true;
      // 0 (hang-up) or EIO, ENXIO, ENODEV: the port is gone.
      return false;
    }
  }

  void PollModemLines(int* last) {
    int now = 0;
    if (ioctl(fd_, TIOCMGET, &now) != 0) return;
    const int changed = now ^ *last;
    *last = now;
    if (changed & TIOCM_DSR) events_.OnDsrChange((now & TIOCM_DSR) != 0);
    if (changed & TIOCM_CTS) events_.OnCtsChange((now & TIOCM_CTS) != 0);
  }

  PortSettings settings_;
  std::string path_;
  SerialLinkEvents& events_;
  LowLatencyRequest lowLatency_;
  std::thread thread_;
  std::mutex closeMutex_;
  std::mutex ioMutex_;  // the descriptor between the caller's writes and the port thread's release
  std::atomic<bool> stop_{false};
  std::atomic<bool> open_{false};
  std::atomic<bool> gone_{false};
  int fd_ = -1;
  int wake_ = -1;
  int abort_ = -1;
};

}  // namespace

std::unique_ptr<SerialLink> PosixSerialBackend::Open(const PortSettings& settings, SerialLinkEvents& events) {
  const std::string path = directory_ ? directory_->DevicePath(settings.name) : SerialDevicePath(settings.name);
  return std::make_unique<PosixSerialLink>(settings, path, events, driver_);
}

}  // namespace corva::platform
