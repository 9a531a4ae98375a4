// The simulator behind real pseudo-terminals in a port folder, reached through the project's
// POSIX serial port layer: rate comparison, an upgrade with re-enumeration, and removal.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/posix_serial.h"
#include "platform/thread_event_loop.h"
#include "sim/device.h"
#include "sim/pty_port.h"
#include "sim_fixtures.h"

namespace corva::sim {
namespace {

using namespace std::chrono_literals;
using namespace test;
namespace fs = std::filesystem;

// The host's side: a port of the POSIX layer and what it received, for a test thread to wait on.
class Host final : public platform::SerialLinkEvents {
 public:
  // The old state is cleared before the backend opens the port, since the result may arrive at any
  // time from then on and a later reset would wipe it. Returns true only if the result 0 comes
  // within two seconds.
  bool Open(const std::string& path, int baud) {
    Close();
    {
      std::lock_guard lock(mutex_);
      rx_.clear();
      openResult_ = -1;
      commError_ = 0;
    }
    link_ = backend_.Open(platform::PortSettings{path, baud}, *this);
    return WaitFor([&] { return openResult_ >= 0; }, 2s) && openResult_ == 0;
  }
  void Close() {
    if (link_) link_->Close();
    link_.reset();
  }
  // Needs a link from an earlier Open; `link_` is used without a check.
  void Write(const std::vector<uint8_t>& bytes) {
    size_t written = 0;
    link_->Write(bytes.data(), bytes.size(), &written, 5000);
  }
  void Send(const std::string& text) { Write(std::vector<uint8_t>(text.begin(), text.end())); }
  // Waits until the received text holds `text`, then drops everything up to its end.
  bool Expect(const std::string& text, std::chrono::milliseconds wait = 3000ms) {
    std::unique_lock lock(mutex_);
    const bool found = changed_.wait_for(lock, wait, [&] {
      return std::search(rx_.begin(), rx_.end(), text.begin(), text.end()) != rx_.end();
    });
    // Search and erase happen under the one lock, so no bytes slip in between. On a timeout the
    // text received so far is kept for the next call.
    if (found) rx_.erase(rx_.begin(), std::search(rx_.begin(), rx_.end(), text.begin(), text.end()) + text.size());
    return found;
  }
  // Waits for one response frame and returns its letter and code.
  std::pair<uint8_t, uint8_t> Response(std::chrono::milliseconds wait = 3000ms) {
    const uint8_t sync[3] = {frame::SYN, frame::SYN, frame::STX};
    std::unique_lock lock(mutex_);
    std::pair<uint8_t, uint8_t> result{0, 0};
    // The condition also takes the frame out of `rx_`. That works because the wait ends the first
    // time it returns true, so one call consumes one frame; on a timeout the result stays {0, 0}.
    changed_.wait_for(lock, wait, [&] {
      const auto at = std::search(rx_.begin(), rx_.end(), sync, sync + 3);
      // Also covers a sync that was not found, where the distance is 0.
      if (rx_.end() - at < 19) return false;
      const auto h = frame::DecodeHeader(&*at);
      // The whole frame is the 19-byte header, the body and one ETX byte.
      if (static_cast<size_t>(rx_.end() - at) < h.body + 20u) return false;
      result = {h.cmd, h.code};
      rx_.erase(rx_.begin(), at + 20 + h.body);
      return true;
    });
    return result;
  }
  // The code stays set until the next Open, so a hang-up that came before this call is not missed.
  bool WaitForHangUp() { return WaitFor([&] { return commError_ != 0; }, 3s); }

  void OnOpenResult(int error) override { Set([&] { openResult_ = error; }); }
  size_t ReceiveRoom() const override { return 1 << 20; }
  void OnReceived(const uint8_t* data, size_t size) override {
    Set([&] { rx_.insert(rx_.end(), data, data + size); });
  }
  void OnDsrChange(bool) override {}
  void OnCtsChange(bool) override {}
  void OnCommError(int code) override { Set([&] { commError_ = code; }); }
  void OnLinkLog(const std::string&) override {}

 private:
  template <typename F>
  void Set(F f) {
    // The callbacks and the test thread share the received bytes and both result codes, so each
    // change is made under the mutex and then announced to the waiting thread.
    std::lock_guard lock(mutex_);
    f();
    changed_.notify_all();
  }
  template <typename P>
  bool WaitFor(P done, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, wait, done);
  }

  platform::PosixSerialBackend backend_;
  std::unique_ptr<platform::SerialLink> link_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<uint8_t> rx_;
  // -1 means that no result has been reported yet, which is why Open waits for a value of 0 or
  // more.
  int openResult_ = -1;
  int commError_ = 0;
};

// Where the link points, once it is there; empty when it stays absent. Polled: a port folder has
// no events to wait on.
std::string LinkTarget(const std::string& link, std::chrono::milliseconds wait) {
  const auto end = std::chrono::steady_clock::now() + wait;
  // The link is read at least once, even with a wait of zero.
  do {
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    if (!ec) return target.string();
    std::this_thread::sleep_for(10ms);
  } while (std::chrono::steady_clock::now() < end);
  return {};
}

class SimPty : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it cannot be a constant string.
    char pattern[] = "/tmp/sim_ports_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  // The loop thread is stopped before the objects it works on go away, and the device goes before
  // the port it was built on. Each step also copes with a test that never called Start.
  void TearDown() override {
    StopLoop();
    device_.reset();
    port_.reset();
    fs::remove_all(folder_);
  }
  void Start(DeviceConfig config) {
    port_ = std::make_unique<PtyPort>(loop_, folder_, "corvadock", false);
    device_ = std::make_unique<Device>(loop_, config, *port_);
    port_->SetDevice(device_.get());
    // Power comes on before the loop thread exists, so up to that point only the test thread
    // touches the device and the port.
    device_->PowerOn();
    ASSERT_EQ(port_->lastError(), "");
    thread_ = std::thread([this] { loop_.Run(); });
  }
  void StopLoop() {
    // Lets a test stop the loop itself and TearDown call this again.
    if (!thread_.joinable()) return;
    loop_.Quit();
    thread_.join();
  }
  std::string link() const { return folder_ + "/corvadock"; }

  std::string folder_;
  platform::ThreadEventLoop loop_;
  std::unique_ptr<PtyPort> port_;
  std::unique_ptr<Device> device_;
  std::thread thread_;
  Host host_;
};

TEST_F(SimPty, UpgradeWithReenumerationKeepsThePortName) {
  DeviceConfig config;
  config.loaderBootMs = 100;
  config.appBootMs = 100;
  Start(config);
  // A prefix test: an absent link yields an empty string and fails it too.
  ASSERT_EQ(LinkTarget(link(), 1s).rfind("/dev/pts/", 0), 0u);

  // The rate the host set is compared with the device's own.
  ASSERT_TRUE(host_.Open(link(), 460800));
  host_.Send("AT\r");
  // This wait runs its full 300 ms when all is well, so it is kept short.
  EXPECT_FALSE(host_.Expect("OK\r\n", 300ms));
  ASSERT_TRUE(host_.Open(link(), 115200));
  host_.Send("ATE0\r");
  // The echo is still on while this command arrives, so its own text comes back before the OK.
  ASSERT_TRUE(host_.Expect("ATE0\rOK\r\n"));

  host_.Send("AT+UPAPP\r");
  ASSERT_TRUE(host_.Expect("OK\r\n"));
  // The link is removed and the terminal closed under the host; a new one comes under the name.
  EXPECT_TRUE(host_.WaitForHangUp());
  host_.Close();
  // The hang-up was awaited first and the old link is gone by then, so a link found here is the
  // new one.
  ASSERT_FALSE(LinkTarget(link(), 3s).empty());
  ASSERT_TRUE(host_.Open(link(), 460800));
  host_.Send("AT+UPAPP\r");
  ASSERT_TRUE(host_.Expect("+UPAPP\r\n"));
  host_.Send("AT+UPGRADE\r");
  ASSERT_TRUE(host_.Expect("+START\r\n"));

  const auto image = MakeImage(2 * 65536 + 999, "S6RAMERIDOX V3.0.0",
                               "CORVA_DOCK_TYPE_KES_WIFI_MERIDOX_V1.0.28 Mar 10 2016 14:22:05");
  host_.Write(SetupRequest(image.size()));
  EXPECT_EQ(host_.Response(), (std::pair<uint8_t, uint8_t>{'s', frame::RC_OK}));
  // 2 * 65536 + 999 bytes make three segments; each is sent only after the answer to the one
  // before.
  for (uint32_t seg = 0; seg < Segments(image.size()); ++seg) {
    host_.Write(WriteRequest(image, seg));
    EXPECT_EQ(host_.Response(), (std::pair<uint8_t, uint8_t>{'w', frame::RC_OK}));
  }
  host_.Write(FinishRequest());
  EXPECT_EQ(host_.Response(), (std::pair<uint8_t, uint8_t>{'f', frame::RC_OK}));
  EXPECT_TRUE(host_.WaitForHangUp());
  host_.Close();
  ASSERT_FALSE(LinkTarget(link(), 3s).empty());
  ASSERT_TRUE(host_.Open(link(), 115200));
  host_.Send("at+ggmr\r");
  // The answer is the part of the flashed image's version text after "MERIDOX_V", which shows that
  // the device now runs the new image.
  EXPECT_TRUE(host_.Expect("+GGMR: 1.0.28 Mar 10 2016 14:22:05\r\nOK\r\n"));
  host_.Close();

  // From here the test thread reads the device directly, so the loop thread must have ended.
  StopLoop();
  EXPECT_EQ(device_->Flashed(ImageKind::App), image);
  device_->PowerOff();
  EXPECT_FALSE(fs::is_symlink(link()));
}

}  // namespace
}  // namespace corva::sim
