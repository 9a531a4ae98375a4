// A port's late news: a port thread that finishes its open while the port is being closed
// reports the result then, and it reaches the engine after the close. It answers no open of now:
// the engine drops it, whether the run has ended or gone on with another open.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

#include "engine/upgrade_worker.h"
#include "platform/in_process_serial.h"
#include "platform/virtual_event_loop.h"
#include "support/fake_front_end.h"

namespace corva {
namespace {

// A port whose open is still in progress when the port is closed: the close waits for the port
// thread, which reports the open as done (0) before it ends.
class OpenRacingTheClose final : public platform::SerialLink {
 public:
  // `atOnce`: the open is done as soon as it starts (a port thread that is quick).
  OpenRacingTheClose(platform::SerialLinkEvents& events, bool atOnce) : events_(events) {
    if (atOnce) Close();
  }
  ~OpenRacingTheClose() override { Close(); }
  bool IsOpen() const override { return false; }
  bool Write(const uint8_t*, size_t, size_t* written, uint32_t) override {
    if (written) *written = 0;
    return false;
  }
  void AbortWrite() override {}
  int SetBaudRate(int) override { return EIO; }
  void RoomAvailable() override {}
  void Close() override {
    if (reported_) return;
    reported_ = true;
    events_.OnOpenResult(0);
  }

 private:
  platform::SerialLinkEvents& events_;
  bool reported_ = false;
};

class RacingBackend final : public platform::SerialBackend {
 public:
  std::unique_ptr<platform::SerialLink> Open(const platform::PortSettings&, platform::SerialLinkEvents& events) override {
    ++opens;
    return std::make_unique<OpenRacingTheClose>(events, quickOpens);
  }
  int opens = 0;
  bool quickOpens = false;
};

platform::LocalTime Start() {
  platform::LocalTime t;
  t.year = 2026;
  t.month = 12;
  t.day = 16;
  return t;
}

struct LateOpenResult : ::testing::Test {
  platform::VirtualEventLoop loop;
  RacingBackend serial;
  platform::StaticPortDirectory ports;
  platform::MemorySettings settings;
  platform::OffsetWallClock clock{Start(), [this] { return loop.Elapsed(); }};
  test::FakeFrontEnd frontEnd;
  std::unique_ptr<CUpgradeWorker> worker;
  std::vector<std::string> log;

  void SetUp() override {
    worker = std::make_unique<CUpgradeWorker>(EngineServices{loop, serial, ports, settings, clock, frontEnd});
    worker->log().AddListener([this](const LogLine& line) { log.push_back(line.text); });
  }
  void TearDown() override { worker.reset(); }

  // A search over three ports whose first open is still in progress.
  void SearchStarts() {
    for (int i = 0; i < 3; ++i) worker->m_portInfo.push_back(port_info_s{0, "ttyUSB" + std::to_string(i), 0});
    worker->m_comport_count = 3;
    worker->com_port_test();
    ASSERT_EQ(serial.opens, 1);
  }
  size_t Logged(const std::string& part) const {
    size_t n = 0;
    for (const auto& text : log) n += text.find(part) != std::string::npos;
    return n;
  }
};

TEST_F(LateOpenResult, AfterARunThatSearchedTheEngineStaysIdle) {
  SearchStarts();
  // The run ends while the open is in progress; the port thread's result comes after.
  worker->Disconnect(IDS_CORVADOCK_NOT_FOUND);
  // The run's end emptied the port list (the count of ports stays); its storage goes too, so that
  // a search step taken now reads outside it and the sanitizer says so.
  ASSERT_TRUE(worker->m_portInfo.empty());
  worker->m_portInfo.shrink_to_fit();
  // Long enough for any search step a live port would start (its answer time-out, the pause,
  // the next attempt).
  loop.RunFor(std::chrono::seconds(10));
  EXPECT_EQ(Logged("Port Open Success"), 0u);
  EXPECT_EQ(Logged("Port open result [0] of an earlier open ignored"), 1u);
  EXPECT_TRUE(worker->IsIdle());
  EXPECT_EQ(serial.opens, 1);
  // One end, the run's own: no second outcome.
  EXPECT_EQ(frontEnd.Count(WM_USER_BTN_CTRL), 1u);
  EXPECT_EQ(frontEnd.LastMessage(), IDS_CORVADOCK_NOT_FOUND);
}

TEST_F(LateOpenResult, TheResultOfAClosedOpenIsNotTakenForTheNextOne) {
  SearchStarts();
  // The port is closed and opened again (a reopen): the first open's result arrives, and then
  // the second's.
  worker->com().PortClose();
  serial.quickOpens = true;
  worker->com().PortOpen("ttyUSB0", 115200, 8, "NONE", 1);
  ASSERT_TRUE(loop.RunUntil([&] { return Logged("Port Open Success") > 0; }));
  EXPECT_EQ(Logged("Port open result [0] of an earlier open ignored"), 1u);
  EXPECT_EQ(Logged("Port Open Success"), 1u);
}

}  // namespace
}  // namespace corva
