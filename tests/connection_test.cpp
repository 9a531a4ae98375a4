// The port search and the known-port connection against devices that never answer.
#include <gtest/gtest.h>

#include "support/engine_harness.h"

namespace corva {
namespace {

// A device that takes every byte and answers nothing; it records each open's rate and bytes.
class SilentPeer final : public platform::InProcessPeer {
 public:
  struct Open {
    int baud;
    std::string received;
  };
  std::vector<Open> opens;
  void OnHostOpen(platform::InProcessLink&, const platform::PortSettings& s) override { opens.push_back({s.baud, {}}); }
  uint32_t OnHostBytes(const uint8_t* data, size_t size) override {
    opens.back().received.append(reinterpret_cast<const char*>(data), size);
    return 0;
  }
  void OnHostBaudChange(int) override {}
  void OnHostClose() override {}
  std::vector<int> Bauds() const {
    std::vector<int> b;
    for (const auto& o : opens) b.push_back(o.baud);
    return b;
  }
};

struct ConnectionFixture : ::testing::Test {
  test::EngineHarness h;
  SilentPeer peers[3];

  void Search(int ports, bool attach = true) {
    auto& w = *h.worker;
    for (int i = 0; i < ports; ++i) {
      const std::string name = "ttyUSB" + std::to_string(i);
      w.m_portInfo.push_back(port_info_s{0, name, 0});
      if (attach) h.serial.Attach(name, &peers[i]);
    }
    w.m_comport_count = ports;
    w.com_port_test();
    ASSERT_TRUE(h.loop.RunUntil([&] { return h.frontEnd.Count(WM_USER_BTN_CTRL) > 0; }));
  }
};

TEST_F(ConnectionFixture, NoCandidateEndsTheSearchAtOnce) {
  Search(0);
  EXPECT_EQ(h.frontEnd.LastMessage(), IDS_CORVADOCK_NOT_FOUND);
  EXPECT_EQ(h.serial.opens(), 0);
  EXPECT_TRUE(h.Logged("crv_plus_count = [0]\n"));
  EXPECT_TRUE(h.worker->IsIdle());
}

TEST_F(ConnectionFixture, OnePortWithoutDeviceIsTriedSixTimesAlternatingRates) {
  Search(1);
  EXPECT_EQ(peers[0].Bauds(), (std::vector<int>{115200, 460800, 115200, 460800, 115200, 460800}));
  for (const auto& open : peers[0].opens) EXPECT_EQ(open.received, "AT\r");
  EXPECT_EQ(h.frontEnd.LastMessage(), IDS_CORVADOCK_NOT_FOUND);
  // Each attempt is a 1 s answer time-out and a 0.4 s pause.
  EXPECT_EQ(h.loop.Elapsed(), std::chrono::milliseconds(6 * 1400));
  EXPECT_TRUE(h.worker->IsIdle());
}

TEST_F(ConnectionFixture, ThreePortsAreTriedInTurnEighteenTimes) {
  Search(3);
  for (auto& peer : peers) {
    EXPECT_EQ(peer.Bauds(), (std::vector<int>{115200, 460800, 115200, 460800, 115200, 460800}));
  }
  // The progress position counts every attempt.
  std::vector<intptr_t> progress;
  for (const auto& p : h.frontEnd.posted()) {
    if (p.message == WM_USER_PROG_PROC) progress.push_back(p.lParam);
  }
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 18);
  EXPECT_EQ(h.frontEnd.LastMessage(), IDS_CORVADOCK_NOT_FOUND);
}

TEST_F(ConnectionFixture, PortThatFailsToOpenStillCountsAsAnAttempt) {
  Search(1, /*attach=*/false);
  EXPECT_EQ(h.serial.opens(), 6);
  EXPECT_TRUE(h.Logged("ttyUSB0 , baud[115200] Port Open fail err-code[2]\n"));
  EXPECT_TRUE(h.Logged("WM_PORT_OPEN_CONTROL - WM_USER_PROG_PROC 1 occur[6]\n"));
  EXPECT_EQ(h.frontEnd.LastMessage(), IDS_CORVADOCK_NOT_FOUND);
}

TEST_F(ConnectionFixture, KnownPortIsTriedTenTimesThenTheRunEnds) {
  auto& w = *h.worker;
  h.serial.Attach("ttyUSB0", &peers[0]);
  w.m_strPortName = "ttyUSB0";
  w.m_bPortKnown = 1;
  w.ConnectKnownPort();
  ASSERT_TRUE(h.loop.RunUntil([&] { return h.frontEnd.Count(WM_USER_BTN_CTRL) > 0; }));
  ASSERT_EQ(peers[0].opens.size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(peers[0].opens[i].baud, i % 2 == 0 ? 115200 : 460800) << i;
    EXPECT_EQ(peers[0].opens[i].received, i % 2 == 0 ? "ATE0\r" : "AT\r") << i;
  }
  EXPECT_EQ(h.frontEnd.LastMessage(), IDS_CONNECTION_FAIL);
  EXPECT_TRUE(h.Logged("AT reTranmit Counter overflow\n"));
  EXPECT_EQ(w.m_nAtRetransmit, 0);
  EXPECT_TRUE(w.IsIdle());
}

TEST_F(ConnectionFixture, DispatchHandsTwentyLinesANotification) {
  auto& w = *h.worker;
  std::string lines;
  for (int i = 0; i < 25; ++i) lines += "X" + std::to_string(i) + "\r";
  h.worker->com().Append(reinterpret_cast<const uint8_t*>(lines.data()), lines.size());
  h.ClearLog();
  w.DispatchReceived();
  EXPECT_EQ(h.logLines.size(), 20u);  // every line is logged as received data
  w.DispatchReceived();
  EXPECT_EQ(h.logLines.size(), 25u);
}

}  // namespace
}  // namespace corva
