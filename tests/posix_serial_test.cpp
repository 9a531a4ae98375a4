// The serial port on the real port thread, against a pseudo-terminal whose master plays the device.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/messages.h"
#include "platform/posix_serial.h"
#include "platform/serial_low_latency.h"
#include "platform/thread_event_loop.h"
#include "serial/ccom.h"
#include "support/link_recorder.h"

namespace corva {
namespace {

using namespace std::chrono_literals;

// A serial driver behind the seam: keeps the port's flags, refuses when told to, and records
// every call as "get" or "set low"/"set normal".
class FakeDriver final : public platform::SerialDriverCalls {
 public:
  // The two error arguments are errno values that the calls return as they are, and 0 means the
  // call succeeds.
  explicit FakeDriver(int flags = 0, int getError = 0, int setError = 0)
      : flags_(flags), getError_(getError), setError_(setError) {}
  int GetSerialInfo(int fd, serial_struct* info) override {
    std::lock_guard lock(mutex_);
    // The call is recorded before a refusal can return, so a driver that answers ENOTTY still
    // shows up as one "get" in the list.
    calls_.push_back("get");
    fds_.push_back(fd);
    if (getError_) return getError_;
    *info = serial_struct{};
    info->flags = flags_;
    // A marker value that SetSerialInfo looks for again: a caller that built a fresh record,
    // instead of changing the one it was given, would fail there.
    info->baud_base = 24000000;
    return 0;
  }
  int SetSerialInfo(int fd, const serial_struct& info) override {
    std::lock_guard lock(mutex_);
    calls_.push_back(info.flags & ASYNC_LOW_LATENCY ? "set low" : "set normal");
    fds_.push_back(fd);
    // A refused set leaves flags_ alone, which is why the "flag refused" case still expects the
    // flags it started with.
    if (setError_) return setError_;
    EXPECT_EQ(info.baud_base, 24000000);  // the rest of the record goes back as the driver gave it
    flags_ = info.flags;
    return 0;
  }
  std::vector<std::string> Calls() {
    // Calls, Fds and Flags hand out copies taken under the lock, so a test compares a snapshot
    // even if a port thread is calling the driver meanwhile.
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<int> Fds() {
    std::lock_guard lock(mutex_);
    return fds_;
  }
  int Flags() {
    std::lock_guard lock(mutex_);
    return flags_;
  }

 private:
  std::mutex mutex_;
  int flags_;
  int getError_;
  int setError_;
  std::vector<std::string> calls_;
  std::vector<int> fds_;
};

// Each case runs one Enable and two Restores against a fresh driver. With an accepting driver the
// flags go from kOther to kOther with the low-latency bit and back to kOther, in four calls. If
// the bit was already set, or Enable failed, Restore must make no call at all, because there is no
// change of its own to undo.
TEST(LowLatencyRequest, SetsTheFlagAndPutsBackOnlyWhatItChanged) {
  constexpr int kOther = ASYNC_SPD_HI;  // another flag, which must survive both steps
  struct Case {
    const char* name;
    int flags, getError, setError;
    int enableResult;
    std::vector<std::string> calls;  // Enable, then Restore
    int flagsAfter;
  };
  const Case cases[] = {
      {"accepting driver", kOther, 0, 0, 0, {"get", "set low", "get", "set normal"}, kOther},
      {"already low latency", kOther | ASYNC_LOW_LATENCY, 0, 0, 0, {"get"}, kOther | ASYNC_LOW_LATENCY},
      {"no serial ioctls (pty)", 0, ENOTTY, 0, ENOTTY, {"get"}, 0},
      {"flag refused", kOther, 0, EPERM, EPERM, {"get", "set low"}, kOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDriver driver(c.flags, c.getError, c.setError);
    platform::LowLatencyRequest request(driver);
    // The fake only records the descriptor, so 7 need not be an open one.
    EXPECT_EQ(request.Enable(7), c.enableResult);
    request.Restore(7);
    request.Restore(7);  // a second close changes nothing
    EXPECT_EQ(driver.Calls(), c.calls);
    EXPECT_EQ(driver.Flags(), c.flagsAfter);
  }
}

// Collects the port's notifications on a real engine thread.
class Notifications final : public platform::MessageTarget {
 public:
  // Keeps port events as pairs of sub-code and value, and log lines as copies of the string in the
  // payload. Other messages are dropped, though they still wake the waiters, which then check
  // again.
  intptr_t HandleMessage(const platform::Message& m) override {
    std::lock_guard lock(mutex_);
    if (m.id == WM_PORT_OPEN_CONTROL) events_.emplace_back(static_cast<uint32_t>(m.wParam), m.lParam);
    if (m.id == WM_USER_LOG_INFO && m.payload) logs_.push_back(*static_cast<const std::string*>(m.payload.get()));
    changed_.notify_all();
    return 0;
  }
  // Waits for a notification with this sub-code; returns its value.
  bool WaitFor(uint32_t subCode, intptr_t* value = nullptr, std::chrono::milliseconds timeout = 3000ms) {
    std::unique_lock lock(mutex_);
    // The predicate also consumes: it removes the oldest match and stops there, leaving other
    // events in their order. With (A,0), (B,1), (A,2) stored, waiting for A yields 0 and leaves
    // (B,1), (A,2). An event that came before the call is found at once, and on a timeout *value
    // is not touched.
    return changed_.wait_for(lock, timeout, [&] {
      for (size_t i = 0; i < events_.size(); ++i) {
        if (events_[i].first == subCode) {
          if (value) *value = events_[i].second;
          events_.erase(events_.begin() + static_cast<long>(i));
          return true;
        }
      }
      return false;
    });
  }
  // Counts only what WaitFor has not taken yet, so 0 right after a successful wait means that no
  // second notification has come.
  size_t Count(uint32_t subCode) {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& e : events_) n += e.first == subCode;
    return n;
  }
  std::vector<std::string> Logs() {
    std::lock_guard lock(mutex_);
    return logs_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<uint32_t, intptr_t>> events_;
  std::vector<std::string> logs_;
};

// Sets up a pseudo-terminal, an engine thread running the loop, and a CCom that opens the slave by
// name while the test plays the device on the master. The driver is declared before driverBackend
// because members are built in that order and the backend is given the driver.
struct PtyFixture : ::testing::Test {
  platform::ThreadEventLoop loop;
  std::thread engine;
  platform::PosixSerialBackend backend;
  FakeDriver driver;  // behind the seam of a second backend, for the low-latency calls
  platform::PosixSerialBackend driverBackend{nullptr, driver};
  Notifications events;
  std::unique_ptr<CCom> com;
  int master = -1;
  std::string slave;

  void SetUp() override {
    int slaveFd = -1;
    char name[128];
    ASSERT_EQ(openpty(&master, &slaveFd, name, nullptr, nullptr), 0);
    // The port opens the slave itself by name. A descriptor kept here would hold the slave open
    // and spoil the count of one that AHungUpPortIsLetGoBeforeTheEngineClosesIt expects.
    close(slaveFd);
    slave = name;
    termios raw{};
    tcgetattr(master, &raw);
    // On Linux the settings made through the master are those of the slave's line, so the pair
    // starts raw, without echo or line editing.
    cfmakeraw(&raw);
    tcsetattr(master, TCSANOW, &raw);
    engine = std::thread([this] { loop.Run(); });
    com = std::make_unique<CCom>(loop, backend);
    com->SetNotifyTarget(&events);
  }
  void TearDown() override {
    // The port goes first, while the loop still runs and the master is still open, so its close is
    // not mixed up with a hang-up. Quit must come before the join, or the engine thread would not
    // end.
    com.reset();
    loop.Quit();
    engine.join();
    // Tests that hang up close the master themselves and set it to -1, so that it is not closed a
    // second time here.
    if (master >= 0) close(master);
  }
  void Open(int baud = 115200) {
    com->PortOpen(slave, baud, 8, "NONE", 1);
    // PortOpen gives its outcome as a notification. Starting from -1 makes sure that a 0 really
    // came from it. A failed ASSERT leaves only this helper, and the calling test runs on.
    intptr_t result = -1;
    ASSERT_TRUE(events.WaitFor(PORT_OPEN_RESULT, &result));
    ASSERT_EQ(result, 0);
  }
  void DeviceWrites(const std::string& bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Reads until at least `count` bytes have come, and returns what it has after three seconds of
  // silence, an end of file or an error. The three seconds start anew with each poll. A read takes
  // up to 4096 bytes, so surplus output is returned too and makes the callers' comparison fail.
  std::string DeviceReads(size_t count) {
    std::string got;
    while (got.size() < count) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 3000) <= 0) break;
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
};

TEST_F(PtyFixture, OpensWithTheLineSettingsAndTheRequestedRate) {
  Open(460800);
  EXPECT_TRUE(com->IsOpen());
  termios t{};
  ASSERT_EQ(tcgetattr(master, &t), 0);  // a pseudo-terminal's master sees the rate the host set
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B460800));
  EXPECT_TRUE(t.c_cflag & CRTSCTS);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
}

TEST_F(PtyFixture, PseudoTerminalRefusesLowLatencyAndIsUsedAsItIsWithOneLogLine) {
  Open();
  DeviceWrites("OK\r\n");
  ASSERT_TRUE(events.WaitFor(PORT_RX_DATA));
  EXPECT_TRUE(com->PortClose());
  // Gives a second log line time to arrive, so the comparison would catch a repeat on data or on
  // close. Errno 25 is ENOTTY on Linux.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(events.Logs(), (std::vector<std::string>{
                               slave + " Low latency not set, the port is used as it is - TIOCSSERIAL errno[25]\n"}));
}

TEST_F(PtyFixture, LowLatencyIsAskedForOnOpenAndPutBackOnClose) {
  com = std::make_unique<CCom>(loop, driverBackend);
  // The new CCom replaces the one from SetUp and has no notify target until it is given one.
  // Without it, Open would wait in vain for the result.
  com->SetNotifyTarget(&events);
  Open(460800);
  EXPECT_EQ(driver.Calls(), (std::vector<std::string>{"get", "set low"}));
  EXPECT_EQ(driver.Flags(), ASYNC_LOW_LATENCY);
  EXPECT_TRUE(com->PortModifyBaudrate(115200));  // a rate change leaves the flag alone
  EXPECT_EQ(driver.Calls().size(), 2u);
  EXPECT_TRUE(com->PortClose());
  EXPECT_EQ(driver.Calls(), (std::vector<std::string>{"get", "set low", "get", "set normal"}));
  EXPECT_EQ(driver.Flags(), 0);
  const auto fds = driver.Fds();
  EXPECT_GE(fds.front(), 0);
  for (int fd : fds) EXPECT_EQ(fd, fds.front());  // all on the port's own descriptor
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(events.Logs().empty());  // an accepting driver adds nothing to the log
}

TEST_F(PtyFixture, MissingPortReportsItsErrorAndLogsTheOpenFailure) {
  com->PortOpen("/dev/corva-no-such-port", 115200, 8, "NONE", 1);
  intptr_t result = 0;
  ASSERT_TRUE(events.WaitFor(PORT_OPEN_RESULT, &result));
  EXPECT_EQ(result, ENOENT);
  std::this_thread::sleep_for(50ms);
  const auto logs = events.Logs();
  ASSERT_EQ(logs.size(), 1u);
  // In the system's own terms: the errno value with its name and text.
  EXPECT_EQ(logs[0], "/dev/corva-no-such-port Port open fail - open fail errno[2] ENOENT (No such file or directory)\n");
  EXPECT_FALSE(com->IsOpen());
}

TEST_F(PtyFixture, BytesFromTheDeviceArriveAsLinesThroughTheRing) {
  Open();
  DeviceWrites("+HWVER: S6NA");
  ASSERT_TRUE(events.WaitFor(PORT_RX_DATA));
  com->AcknowledgeRxData();
  std::vector<char> line(kLineBufferSize);
  // The unfinished text stays in the ring: the next read returns it joined to the bytes that
  // complete the line.
  EXPECT_EQ(com->GetLine(line.data()), -1);  // no line end yet
  DeviceWrites("BCDEFG V1.2.3\r\nOK\r\n");
  ASSERT_TRUE(events.WaitFor(PORT_RX_DATA));
  com->AcknowledgeRxData();
  std::vector<std::string> lines;
  // Stops at the first result that is not positive. Each CR LF from the device comes out as a line
  // ending in "\r\n" and then a lone "\n", so two device lines make four entries.
  for (int n; (n = com->GetLine(line.data())) > 0;) lines.emplace_back(line.data(), static_cast<size_t>(n));
  EXPECT_EQ(lines, (std::vector<std::string>{"+HWVER: S6NABCDEFG V1.2.3\r\n", "\n", "OK\r\n", "\n"}));
}

TEST_F(PtyFixture, DataNotificationsAreCoalescedUntilHandled) {
  Open();
  for (int i = 0; i < 5; ++i) {
    DeviceWrites("x");
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(events.WaitFor(PORT_RX_DATA));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(events.Count(PORT_RX_DATA), 0u);  // one notification for all five arrivals
  // Until this call further arrivals stay silent; after it the next byte notifies again. Nothing
  // takes lines here, so the unread count ends at five "x" and one "y", which is 6.
  com->AcknowledgeRxData();
  DeviceWrites("y");
  EXPECT_TRUE(events.WaitFor(PORT_RX_DATA));
  EXPECT_EQ(com->UnreadCount(), 6);
}

TEST_F(PtyFixture, WritesReachTheDevice) {
  Open();
  uint32_t written = 0;
  const std::string command = "at+hwver\r";
  EXPECT_TRUE(com->PortWrite(reinterpret_cast<const uint8_t*>(command.data()), command.size(), &written));
  EXPECT_EQ(written, command.size());
  EXPECT_EQ(DeviceReads(command.size()), command);
  EXPECT_TRUE(com->PortWriteDirect(reinterpret_cast<const uint8_t*>("AT\r"), 3));
  EXPECT_EQ(DeviceReads(3), "AT\r");
  // A write larger than the terminal's buffer completes while the device reads.
  std::string big(200000, 'F');
  std::string got;
  // The reader has to run beside the write: 200000 bytes do not fit in the terminal's buffer, and
  // the write can finish only as the master is drained.
  std::thread reader([&] { got = DeviceReads(big.size()); });
  EXPECT_TRUE(com->PortWrite(reinterpret_cast<const uint8_t*>(big.data()), big.size(), &written));
  reader.join();
  EXPECT_EQ(got.size(), big.size());
}

TEST_F(PtyFixture, BaudRateChangeAppliesToTheOpenPort) {
  Open(115200);
  EXPECT_TRUE(com->PortModifyBaudrate(460800));
  termios t{};
  tcgetattr(master, &t);
  // Checks the rate on the line itself, seen through the master, and then the rate CCom remembers.
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B460800));
  EXPECT_EQ(com->baudRate(), 460800);
}

TEST_F(PtyFixture, BaudRateChangeOnAClosedPortFailsTwiceAndLogs) {
  EXPECT_FALSE(com->PortModifyBaudrate(460800));
  const auto logs = events.Logs();
  std::this_thread::sleep_for(50ms);
  ASSERT_FALSE(events.Logs().empty());
  EXPECT_EQ(events.Logs()[0], "[460800] PortModifyBaudrate fail - termios fail errno[9] EBADF (Bad file descriptor) ");
}

TEST_F(PtyFixture, CloseIsSafeTwiceAndResetsTheRing) {
  Open();
  DeviceWrites("partial");
  ASSERT_TRUE(events.WaitFor(PORT_RX_DATA));
  EXPECT_TRUE(com->PortClose());
  EXPECT_FALSE(com->IsOpen());
  // The seven bytes of "partial" were never read and had no line end; the close drops them, so
  // they cannot run into the first line of a later open.
  EXPECT_EQ(com->UnreadCount(), 0);
  EXPECT_TRUE(com->PortClose());
  uint32_t written = 0;
  EXPECT_FALSE(com->PortWrite(reinterpret_cast<const uint8_t*>("AT\r"), 3, &written));
}

TEST_F(PtyFixture, HangUpIsReportedOnceAsTheDeviceDroppingOffTheBus) {
  Open();
  // Closing the master hangs up the slave, as if the device had been unplugged.
  close(master);
  master = -1;
  intptr_t code = 0;
  ASSERT_TRUE(events.WaitFor(PORT_COMM_ERROR, &code));
  EXPECT_EQ(code, platform::kCommErrorDeviceGone);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(events.Count(PORT_COMM_ERROR), 0u);
  EXPECT_TRUE(com->PortClose());
}

// How many of this process's descriptors are open on `path`.
int DescriptorsOn(const std::string& path) {
  int n = 0;
  // Only descriptors below 1024 are looked at. Numbers that are not open make readlink fail and
  // are skipped.
  for (int fd = 0; fd < 1024; ++fd) {
    char link[64];
    char target[512];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t len = readlink(link, target, sizeof target - 1);
    if (len <= 0) continue;
    // readlink writes no terminator, so one byte of the buffer was held back for it.
    target[len] = 0;
    // A pseudo-terminal's node goes with its master; a descriptor on it then reads "(deleted)".
    n += path == target || path + " (deleted)" == target;
  }
  return n;
}

// A port that hung up is let go at once: an open descriptor on a removed converter would keep
// its node, and the returning dock would come back under another name.
TEST_F(PtyFixture, AHungUpPortIsLetGoBeforeTheEngineClosesIt) {
  Open();
  EXPECT_EQ(DescriptorsOn(slave), 1);
  close(master);
  master = -1;
  intptr_t code = 0;
  ASSERT_TRUE(events.WaitFor(PORT_COMM_ERROR, &code));
  EXPECT_EQ(code, platform::kCommErrorDeviceGone);
  // The error report may reach the test before the port thread has closed its descriptor, so the
  // count is polled for about a second.
  for (int i = 0; i < 100 && DescriptorsOn(slave) != 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(DescriptorsOn(slave), 0);
  EXPECT_TRUE(com->IsOpen());  // still the engine's to close
  uint32_t written = 0;
  EXPECT_FALSE(com->PortWrite(reinterpret_cast<const uint8_t*>("AT\r"), 3, &written));
  EXPECT_FALSE(com->PortModifyBaudrate(460800));
  EXPECT_TRUE(com->PortClose());
  EXPECT_FALSE(com->IsOpen());
}

// Whether the terminal at `path` is in exclusive mode, as another program sees it: its open
// fails with EBUSY (any user but root), or it opens and the terminal says so (root).
bool ExclusiveAsAnotherOpenerSeesIt(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno == EBUSY;
  int exclusive = 0;
  EXPECT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
  close(fd);
  return exclusive != 0;
}

// The port is exclusive while it is ours, and every way it is closed lets the lock go: the
// simulator (or a converter's driver) keeps the terminal, and the port search's reopen of the
// same port by a user who is not root failed with EBUSY.
TEST_F(PtyFixture, ExclusiveWhileOpenAndLetGoOnEveryClose) {
  Open();
  EXPECT_TRUE(ExclusiveAsAnotherOpenerSeesIt(slave));
  EXPECT_TRUE(com->PortClose());
  EXPECT_FALSE(ExclusiveAsAnotherOpenerSeesIt(slave));

  Open(460800);  // and again, as the search's second try and the reopen do
  EXPECT_TRUE(ExclusiveAsAnotherOpenerSeesIt(slave));
  EXPECT_TRUE(com->PortClose());
  EXPECT_FALSE(ExclusiveAsAnotherOpenerSeesIt(slave));

  // A port whose line settings are refused is closed by the port thread itself.
  com->PortOpen(slave, 12345, 8, "NONE", 1);
  intptr_t result = 0;
  ASSERT_TRUE(events.WaitFor(PORT_OPEN_RESULT, &result));
  EXPECT_EQ(result, EINVAL);
  EXPECT_FALSE(ExclusiveAsAnotherOpenerSeesIt(slave));
  EXPECT_TRUE(com->PortClose());
}

// Another program's exclusive hold is in use for every user: root, whom the terminal lets
// through, leaves that program's lock as it is and reports EBUSY like everyone else.
TEST_F(PtyFixture, APortAnotherProgramHoldsExclusivelyIsInUseEvenForRoot) {
  const int holder = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(ioctl(holder, TIOCEXCL), 0);
  com->PortOpen(slave, 115200, 8, "NONE", 1);
  intptr_t result = 0;
  ASSERT_TRUE(events.WaitFor(PORT_OPEN_RESULT, &result));
  EXPECT_EQ(result, EBUSY);
  EXPECT_FALSE(com->IsOpen());
  int exclusive = 0;
  ASSERT_EQ(ioctl(holder, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1);  // the holder's lock is untouched
  std::this_thread::sleep_for(50ms);
  ASSERT_FALSE(events.Logs().empty());
  EXPECT_EQ(events.Logs().front(),
            slave + " Port open fail - open fail errno[16] EBUSY (Device or resource busy)\n");
  ioctl(holder, TIOCNXCL);
  close(holder);
  Open();  // let go, the port is ours
}

// The device sends 320 lines of 1000 bytes, 320000 in all, which must overfill the ring before the
// engine takes a line. The ring counts as full at kRingSize - 1 unread bytes.
TEST_F(PtyFixture, FullRingStopsReadingUntilTheEngineMakesRoom) {
  Open();
  // Fill the ring with lines the engine has not taken yet.
  const std::string chunk = std::string(999, 'L') + "\n";
  std::thread device([&] {
    for (int i = 0; i < 320; ++i) {
      size_t off = 0;
      while (off < chunk.size()) {
        const ssize_t n = write(master, chunk.data() + off, chunk.size() - off);
        // The write may take only part of a chunk, so `off` carries on from where it stopped and
        // no byte is sent twice or skipped.
        if (n > 0) off += static_cast<size_t>(n);
        else std::this_thread::sleep_for(1ms);
      }
    }
  });
  ASSERT_TRUE(events.WaitFor(PORT_RX_DATA));
  // Wait until the ring is full; the port thread then leaves the rest in the kernel.
  for (int i = 0; i < 300 && com->UnreadCount() < kRingSize - 1; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(com->UnreadCount(), kRingSize - 1);
  std::vector<char> line(kLineBufferSize);
  size_t lines = 0;
  for (int round = 0; round < 400 && lines < 320; ++round) {
    // Each round handles the notification, empties the ring of whole lines and then pauses so that
    // the port thread can refill it.
    com->AcknowledgeRxData();
    for (int n; (n = com->GetLine(line.data())) > 0;) {
      // Only lines of the full length count, so one cut short or run into the next would leave the
      // total below 320.
      if (n == 1000) ++lines;
    }
    std::this_thread::sleep_for(5ms);
  }
  // Joined only after the draining, since the device thread stays stuck in its write while ring
  // and kernel buffer are full.
  device.join();
  EXPECT_EQ(lines, 320u);  // nothing lost, nothing overwritten
}

// A terminal program left the port cooked: the port is made raw on open, and every byte value
// crosses both ways unchanged, with no echo, no line editing, no CR/NL mapping and no XON/XOFF.
TEST_F(PtyFixture, APortLeftCookedCarriesEveryByteValueBothWays) {
  // The flags of a row are added to a raw line, so each row tests one leftover setting by itself,
  // and the last one tests them together.
  struct Row {
    const char* name;
    tcflag_t iflag, oflag, lflag;
  };
  const Row rows[] = {
      {"echo", 0, 0, ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE},
      {"canonical lines", 0, 0, ICANON},
      {"signal characters", 0, 0, ISIG},
      {"extended input (literal next)", 0, 0, IEXTEN},
      {"CR read as NL", ICRNL, 0, 0},
      {"NL read as CR", INLCR, 0, 0},
      {"CR ignored", IGNCR, 0, 0},
      {"XON/XOFF on output", IXON | IXANY, 0, 0},
      {"XON/XOFF on input", IXOFF, 0, 0},
      {"eighth bit stripped", ISTRIP, 0, 0},
      {"upper case read as lower", IUCLC, 0, IEXTEN},
      {"break and parity marks", BRKINT | PARMRK | INPCK, 0, 0},
      {"NL written as CR NL", 0, OPOST | ONLCR, 0},
      {"CR written as NL, tabs expanded", 0, OPOST | OCRNL | XTABS | OLCUC, 0},
      {"a terminal's cooked mode, all at once", ICRNL | IXON | IXOFF | IMAXBEL | IUTF8, OPOST | ONLCR,
       ISIG | ICANON | IEXTEN | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE},
  };
  std::string pattern;
  for (int round = 0; round < 4; ++round) {
    // Even rounds count up from 0 to 255 and odd ones down from 255 to 0, giving 1024 bytes in
    // which each value occurs four times and with different neighbours.
    for (int value = 0; value < 256; ++value) pattern.push_back(static_cast<char>(round % 2 ? 255 - value : value));
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    {
      // What the last program left on the port.
      const int fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
      ASSERT_GE(fd, 0);
      termios t{};
      ASSERT_EQ(tcgetattr(fd, &t), 0);
      cfmakeraw(&t);
      t.c_iflag |= row.iflag;
      t.c_oflag |= row.oflag;
      t.c_lflag |= row.lflag;
      ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
      termios back{};
      tcgetattr(fd, &back);
      // tcsetattr reports success if it could make even one of the changes, so the flags are read
      // back; otherwise a row might test nothing.
      ASSERT_EQ(back.c_lflag & row.lflag, row.lflag);
      ASSERT_EQ(back.c_iflag & row.iflag, row.iflag);
      // The settings outlast this close because the master keeps the pair alive, so the port finds
      // them when it opens.
      close(fd);
    }
    test::LinkRecorder recorder;
    platform::PortSettings settings;
    settings.name = slave;
    // Uses the backend directly, without CCom, so the bytes are compared as the link delivers them
    // and not as lines from the ring.
    auto link = backend.Open(settings, recorder);
    ASSERT_TRUE(recorder.WaitFor([&] { return !recorder.openResults.empty(); }));
    ASSERT_EQ(recorder.openResults[0], 0);

    // Upgrader to dock.
    size_t written = 0;
    std::string got;
    std::thread reader([&] { got = DeviceReads(pattern.size()); });
    EXPECT_TRUE(link->Write(reinterpret_cast<const uint8_t*>(pattern.data()), pattern.size(), &written, 5000));
    reader.join();
    EXPECT_EQ(written, pattern.size());
    EXPECT_TRUE(got == pattern) << got.size() << " bytes arrived";

    // Dock to upgrader: nothing eaten, changed or echoed back.
    DeviceWrites(pattern);
    EXPECT_TRUE(recorder.WaitFor([&] { return recorder.received.size() >= pattern.size(); }))
        << recorder.Received().size() << " bytes arrived";
    // The wait above ends as soon as enough bytes are there. This pause lets surplus ones arrive,
    // so the exact comparison can catch them.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(recorder.Received() == pattern) << recorder.Received().size() << " bytes arrived";
    pollfd p{master, POLLIN, 0};
    // A poll with no timeout only asks whether something is waiting at the master; an echo of the
    // pattern would be.
    EXPECT_EQ(poll(&p, 1, 0), 0) << "the port echoed what it received";
    EXPECT_TRUE(recorder.commErrors.empty());
    link->Close();
  }
}

}  // namespace
}  // namespace corva
