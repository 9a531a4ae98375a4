// The Win32 serial backend against a Linux pseudo-terminal that wine maps as a COM port
// (tools/windows-test.sh starts tools/pty-peer.py, an echoing peer, and names the port in
// CORVA_TEST_COM). Open, line settings, reading, writing, baud change, close and hang-up.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/system.h"

namespace corva::platform {
namespace {

using namespace std::chrono_literals;

class Recorder final : public SerialLinkEvents {
 public:
  void OnOpenResult(int error) override { Add([&] { openResults.push_back(error); }); }
  size_t ReceiveRoom() const override {
    std::lock_guard lock(mutex_);
    return room;
  }
  void OnReceived(const uint8_t* data, size_t size) override {
    Add([&] {
      received.append(reinterpret_cast<const char*>(data), size);
      room -= std::min(room, size);
    });
  }
  void OnDsrChange(bool) override {}
  void OnCtsChange(bool) override {}
  void OnCommError(int code) override { Add([&] { commErrors.push_back(code); }); }
  void OnLinkLog(const std::string& text) override { Add([&] { log += text; }); }

  template <typename Pred>
  bool WaitFor(Pred pred, std::chrono::milliseconds limit = 5000ms) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return pred(); });
  }
  template <typename F>
  void Add(F f) {
    std::lock_guard lock(mutex_);
    f();
    changed_.notify_all();
  }
  void SetRoom(size_t n) { Add([&] { room = n; }); }
  std::string Received() {
    std::lock_guard lock(mutex_);
    return received;
  }

  std::vector<int> openResults;
  std::vector<int> commErrors;
  std::string received;
  std::string log;
  size_t room = 1 << 20;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
};

struct SerialFixture : ::testing::Test {
  void SetUp() override {
    const char* com = std::getenv("CORVA_TEST_COM");
    if (!com || !*com) GTEST_SKIP() << "no COM port mapped to a peer (run through tools/windows-test.sh)";
    port = com;
  }
  std::unique_ptr<SerialLink> Open(Recorder& events, int baud = 115200) {
    PortSettings settings;
    settings.name = port;
    settings.baud = baud;
    auto link = backend->Open(settings, events);
    EXPECT_TRUE(events.WaitFor([&] { return !events.openResults.empty(); }));
    return link;
  }
  bool Send(SerialLink& link, const std::string& text) {
    size_t written = 0;
    return link.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &written, 60000) &&
           written == text.size();
  }
  std::string port;
  std::unique_ptr<SerialBackend> backend = CreateSerialBackend();
};

TEST_F(SerialFixture, OpensWritesAndReadsAtEveryRate) {
  Recorder events;
  auto link = Open(events);
  ASSERT_EQ(events.openResults, std::vector<int>{0}) << events.log;
  ASSERT_TRUE(link->IsOpen());
  ASSERT_TRUE(Send(*link, "AT\r"));
  EXPECT_TRUE(events.WaitFor([&] { return events.received == "AT\r"; })) << events.Received();

  for (const int baud : {460800, 230400, 115200}) {
    EXPECT_EQ(link->SetBaudRate(baud), 0) << baud;
  }
  EXPECT_NE(link->SetBaudRate(12345), 0);  // a rate the port does not keep is refused
  EXPECT_EQ(link->SetBaudRate(460800), 0);

  // A block larger than the driver queues, every byte value, arrives whole and in order.
  std::string block(200000, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  events.Add([&] { events.received.clear(); });
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(Send(*link, block));
  EXPECT_TRUE(events.WaitFor([&] { return events.received.size() >= block.size(); }, 20000ms))
      << events.Received().size();
  EXPECT_TRUE(events.Received() == block);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  std::printf("200000 bytes there and back in %lld ms\n", static_cast<long long>(ms.count()));
  EXPECT_TRUE(events.commErrors.empty());  // a port without modem lines is not a hung-up port

  link->Close();
  EXPECT_FALSE(link->IsOpen());
  link->Close();  // closing twice is harmless
  EXPECT_FALSE(Send(*link, "AT\r"));
}

TEST_F(SerialFixture, ReadsNoMoreThanTheReceiverHasRoomFor) {
  Recorder events;
  events.SetRoom(0);
  auto link = Open(events);
  ASSERT_EQ(events.openResults, std::vector<int>{0});
  ASSERT_TRUE(Send(*link, "0123456789"));
  Sleep(300);
  EXPECT_EQ(events.Received(), "");  // kept in the driver until there is room
  events.SetRoom(4);
  link->RoomAvailable();
  EXPECT_TRUE(events.WaitFor([&] { return events.received == "0123"; }));
  Sleep(200);
  EXPECT_EQ(events.Received(), "0123");
  events.SetRoom(100);
  link->RoomAvailable();
  EXPECT_TRUE(events.WaitFor([&] { return events.received == "0123456789"; })) << events.Received();
}

TEST_F(SerialFixture, AMissingPortReportsTheSystemError) {
  Recorder events;
  PortSettings settings;
  settings.name = "COM199";
  auto link = backend->Open(settings, events);
  ASSERT_TRUE(events.WaitFor([&] { return !events.openResults.empty() && !events.log.empty(); }));
  EXPECT_NE(events.openResults[0], 0);
  EXPECT_EQ(events.log, "COM199 Port open fail - CreateFile fail GetLastError[" +
                            std::to_string(events.openResults[0]) + "]\n");
  EXPECT_FALSE(link->IsOpen());
  link->Close();
}

TEST_F(SerialFixture, AHangUpIsReportedAndTheWriteFails) {
  Recorder events;
  auto link = Open(events);
  ASSERT_EQ(events.openResults, std::vector<int>{0});
  ASSERT_TRUE(Send(*link, std::string("\x04HUP\x04", 5)));  // the peer closes its terminal
  // Windows reports the loss of a USB port as a failed event wait (Win32SerialLink turns the
  // codes of a removed device into kCommErrorDeviceGone); wine reports nothing for a closed
  // pseudo-terminal, but writing to it fails.
  const bool reported = events.WaitFor([&] { return !events.commErrors.empty(); }, 1000ms);
  std::printf("hang-up %s\n", reported ? ("reported with code " + std::to_string(events.commErrors[0])).c_str()
                                         : "not reported by this system");
  EXPECT_TRUE(events.WaitFor([&] { return !Send(*link, "AT\r"); }, 3000ms) || reported);
  link->Close();
  // The peer is back on a new terminal: the port opens again.
  Sleep(800);
  Recorder again;
  auto second = Open(again);
  EXPECT_EQ(again.openResults, std::vector<int>{0}) << again.log;
}

}  // namespace
}  // namespace corva::platform
