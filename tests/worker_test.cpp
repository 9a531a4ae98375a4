// The worker's message contract, logging, port selection and Disconnect, on the virtual clock.
#include <gtest/gtest.h>

#include "engine/timers.h"
#include "engine/upgrade_proc.h"
#include "platform/system.h"
#include "support/engine_harness.h"

namespace corva {
namespace {

using test::EngineHarness;

TEST(Worker, ConstructionLogsAndLeavesTheIdleState) {
  EngineHarness h;
  EXPECT_TRUE(h.Logged("Initalization.\r\n"));
  const auto& w = *h.worker;
  EXPECT_EQ(w.m_nAppIndex, -1);
  EXPECT_EQ(w.m_nBootIndex, -1);
  EXPECT_EQ(w.m_nRm5200Index, -1);
  EXPECT_EQ(w.m_bPortSelected, 0);
  EXPECT_EQ(w.m_nAllocCount, 0);
  EXPECT_TRUE(w.IsIdle());
}

TEST(Worker, LogMessagesAppendByKindAndAnswerOne) {
  EngineHarness h;
  h.ClearLog();
  const std::string tx = "AT\n";
  const std::string rx = "OK\r\n";
  const std::string info = "no line end";
  auto send = [&](uint32_t id, const std::string& text, Colour colour) {
    return h.loop.Send(h.worker.get(), {id, reinterpret_cast<uintptr_t>(&text), static_cast<intptr_t>(colour)});
  };
  EXPECT_EQ(send(WM_USER_LOG_TX, tx, kTxColour), 1);
  EXPECT_EQ(send(WM_USER_LOG_RX, rx, kRxColour), 1);
  EXPECT_EQ(send(WM_USER_LOG_INFO, info, kRed), 1);
  ASSERT_EQ(h.logLines.size(), 3u);
  EXPECT_EQ(FormatLogLine(h.logLines[0]).substr(25), "T: AT\n");
  EXPECT_EQ(FormatLogLine(h.logLines[1]).substr(25), "R: OK\r\n");
  EXPECT_EQ(FormatLogLine(h.logLines[2]).substr(25), " no line end\n");
  EXPECT_EQ(h.logLines[2].colour, kRed);
  EXPECT_EQ(FormatLogLine(h.logLines[0]).substr(0, 25), "[2026/12/15 09:30:00.000]");
}

TEST(Worker, UnknownLogKindIsDropped) {
  EngineHarness h;
  h.ClearLog();
  h.worker->WriteLog("dropped", kBlack, 9);
  EXPECT_TRUE(h.logLines.empty());
}

TEST(Worker, DebugEchoFollowsTheSwitch) {
  EngineHarness h;
  h.PostToWorker(WM_USER_LOG_DEBUG_ECHO, 0, DEBUG_ECHO_ON);
  h.worker->LogInfo(kBlack, "echoed");
  h.PostToWorker(WM_USER_LOG_DEBUG_ECHO, 0, 1234);  // other values change nothing
  h.worker->LogInfo(kBlack, "again\n");
  h.PostToWorker(WM_USER_LOG_DEBUG_ECHO, 0, DEBUG_ECHO_OFF);
  h.worker->LogInfo(kBlack, "silent\n");
  EXPECT_EQ(h.frontEnd.debugOutput, "echoed\nagain\n");
}

TEST(Worker, ForcedSwitchMessagesSetTheFieldsAndAnswerOne) {
  EngineHarness h;
  EXPECT_EQ(h.loop.Send(h.worker.get(), {WM_USER_FORCE_BOOT, 0, 1}), 1);
  EXPECT_EQ(h.loop.Send(h.worker.get(), {WM_USER_FORCE_STACK, 0, 1}), 1);
  EXPECT_EQ(h.loop.Send(h.worker.get(), {WM_USER_FORCE_BT_WIFI, 0, 1}), 1);
  EXPECT_EQ(h.worker->m_bForceBootUpgrade, 1);
  EXPECT_EQ(h.worker->m_bForceStackUpgrade, 1);
  EXPECT_EQ(h.worker->m_bForceBtWifiUpgrade, 1);
  EXPECT_EQ(h.loop.Send(h.worker.get(), {WM_USER_LOG_WINDOW, 0, LOG_WINDOW_SHOW}), 0);
}

TEST(Worker, PortSetupRequest) {
  EngineHarness h;
  // Cancelled: nothing selected, no notification.
  h.PostToWorker(WM_USER_PORT_SETUP);
  EXPECT_EQ(h.frontEnd.portSetupRuns, 1);
  EXPECT_EQ(h.worker->m_bPortSelected, 0);
  EXPECT_TRUE(h.frontEnd.portsSelected.empty());
  // OK: the choice is taken and reported.
  h.frontEnd.portSetupOk = true;
  h.frontEnd.portSetupChoice = {"ttyUSB3", "460800"};
  h.PostToWorker(WM_USER_PORT_SETUP);
  EXPECT_EQ(h.worker->m_strPortName, "ttyUSB3");
  EXPECT_EQ(h.worker->m_nBaudRate, 460800);
  EXPECT_EQ(h.worker->m_nSelectedBaudRate, 460800);
  EXPECT_TRUE(h.Logged("[ttyUSB3]port, [460800]baud rate selected\n"));
  ASSERT_EQ(h.frontEnd.portsSelected.size(), 1u);
  EXPECT_EQ(h.frontEnd.portsSelected[0], std::make_pair(std::string("ttyUSB3"), 460800));
  // Already selected: no dialog.
  h.PostToWorker(WM_USER_PORT_SETUP);
  EXPECT_EQ(h.frontEnd.portSetupRuns, 2);
}

TEST(Worker, SelectPortFixesThePort) {
  EngineHarness h;
  h.worker->SelectPort("ttyUSB0", 115200);
  EXPECT_EQ(h.worker->m_bPortSelected, 1);
  EXPECT_TRUE(h.Logged("user select [ttyUSB0]port, [115200]baud rate \n"));
}

TEST(Worker, TimerSetAndKillAreLogged) {
  EngineHarness h;
  h.ClearLog();
  h.worker->SetEngineTimer(IDT_CONNECT_RESPONSE);
  EXPECT_TRUE(h.loop.IsTimerRunning(h.worker.get(), IDT_CONNECT_RESPONSE));
  h.worker->KillEngineTimer(IDT_CONNECT_RESPONSE);
  EXPECT_FALSE(h.loop.IsTimerRunning(h.worker.get(), IDT_CONNECT_RESPONSE));
  ASSERT_EQ(h.logLines.size(), 2u);
  EXPECT_EQ(h.logLines[0].text, "IDT_CONNECT_RESPONSE timer set\n");
  EXPECT_EQ(h.logLines[1].text, "IDT_CONNECT_RESPONSE timer kill\n");
  EXPECT_EQ(h.logLines[0].colour, kTimerColour);
}

TEST(Worker, TimerTableHoldsTheFixedIdsAndPeriods) {
  struct Row { TimerId id; const char* name; uint32_t period; };
  const Row rows[] = {
      {IDT_CONNECT_RESPONSE, "IDT_CONNECT_RESPONSE", 2000}, {IDT_SETUP_RESPONSE, "IDT_SETUP_RESPONSE", 30000},
      {IDT_WRITE_RESPONSE, "IDT_WRITE_RESPONSE", 0}, {IDT_FINISH_RESPONSE, "IDT_FINISH_RESPONSE", 30000},
      {IDT_BOOT_LOADER_TIMER_TEMP, "IDT_BOOT_LOADER_TIMER_TEMP", 8000}, {IDT_PORT_SEARCH, "IDT_PORT_SEARCH", 1000},
      {IDT_WAIT_COM_RESTORE, "IDT_WAIT_COM_RESTORE", 400}, {IDT_BT_BAUD_RATE_CHANGE, "IDT_BT_BAUD_RATE_CHANGE", 8000},
      {IDT_RM5200_LOADER_TIMER, "IDT_RM5200_LOADER_TIMER", 6000},
      {IDT_RM5200_VERSION_TIMER, "IDT_RM5200_VERSION_TIMER", 6000},
      {IDT_CORVADOCK_CONNECT_TIMER, "IDT_CORVADOCK_CONNECT_TIMER", 180000},
      {IDT_WUPGSTART_RESPONSE, "IDT_WUPGSTART_RESPONSE", 1000},
  };
  const uint32_t ids[] = {1, 2, 4, 5, 9, 10, 11, 13, 14, 15, 16, 17};
  for (size_t i = 0; i < std::size(rows); ++i) {
    const TimerSpec* t = FindTimer(rows[i].id);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(t->id), ids[i]);
    EXPECT_STREQ(t->name, rows[i].name);
    EXPECT_EQ(t->periodMs, rows[i].period);
  }
  for (uint32_t outside : {3u, 6u, 7u, 8u, 12u}) EXPECT_EQ(FindTimer(outside), nullptr);
}

TEST(Disconnect, StopsEveryTimerInOrderAndEnablesTheButtons) {
  EngineHarness h;
  h.worker->SetEngineTimer(IDT_CORVADOCK_CONNECT_TIMER);
  h.worker->SetEngineTimer(IDT_WRITE_RESPONSE, 30000);
  h.worker->m_nAppIndex = 3;
  h.worker->m_bPortSelected = 1;
  h.worker->m_strPortName = "ttyUSB0";
  h.ClearLog();
  h.worker->Disconnect(146);
  const char* order[] = {"IDT_BOOT_LOADER_TIMER_TEMP", "IDT_CONNECT_RESPONSE",  "IDT_WAIT_COM_RESTORE",
                         "IDT_SETUP_RESPONSE",         "IDT_WRITE_RESPONSE",    "IDT_PORT_SEARCH",
                         "IDT_FINISH_RESPONSE",        "IDT_WUPGSTART_RESPONSE", "IDT_BT_BAUD_RATE_CHANGE",
                         "IDT_RM5200_LOADER_TIMER",    "IDT_RM5200_VERSION_TIMER", "IDT_CORVADOCK_CONNECT_TIMER"};
  ASSERT_EQ(h.logLines.size(), 13u);
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(h.logLines[i].text, std::string(order[i]) + " timer kill\n");
  EXPECT_EQ(h.logLines[12].text, "Disconnect() : WM_USER_BTN_CTRL BTN_ENABLE occur[146]\n");
  EXPECT_TRUE(h.worker->IsIdle());
  EXPECT_EQ(h.worker->m_nAppIndex, -1);
  EXPECT_EQ(h.worker->m_bPortSelected, 0);
  EXPECT_EQ(h.worker->m_strPortName, "ttyUSB0");  // kept for the next run
  ASSERT_EQ(h.frontEnd.Count(WM_USER_BTN_CTRL), 1u);
  EXPECT_EQ(h.frontEnd.LastMessage(), 146);
}

TEST(Disconnect, TwiceInARowFreesNothingTwice) {
  EngineHarness h;
  // A plain image buffer and a package slot, as a run leaves them.
  auto& w = *h.worker;
  w.m_pcBinaryFile = new uint8_t[16];
  w.m_bBinaryBufferAllocated = 1;
  w.m_pcZipBinaryFile[0] = new uint8_t[8];
  w.m_imageEntries[0].loaded = 1;
  w.m_imageEntries[0].size = 8;
  w.m_nImageCount = 1;
  w.m_nAllocCount = 2;
  w.Disconnect(0);
  EXPECT_EQ(w.m_nAllocCount, 0);
  EXPECT_TRUE(h.Logged("[delete count][1] Disconnect m_pcBinaryFile \n"));
  w.Disconnect(0);
  EXPECT_EQ(w.m_nAllocCount, 0);
  EXPECT_EQ(h.frontEnd.Count(WM_USER_BTN_CTRL), 2u);
  EXPECT_EQ(h.LogCount("[delete count][1] Disconnect m_pcBinaryFile \n"), 1u);
}

// The engine thread: ready exactly once after the worker exists, exited last.

TEST(UpgradeProc, StartsAndEndsCleanly) {
  const auto backend = platform::CreateSerialBackend();
  platform::SerialBackend& serial = *backend;
  platform::StaticPortDirectory ports;
  platform::MemorySettings settings;
  platform::SystemWallClock clock;
  test::FakeFrontEnd frontEnd;
  {
    CUpgradeProc proc({serial, ports, settings, clock, frontEnd});
    proc.Start();
    ASSERT_NE(proc.worker(), nullptr);
    EXPECT_EQ(frontEnd.Count(WM_USER_WORKER_READY), 1u);
    proc.worker()->SelectPort("ttyUSB9", 460800);  // a direct call while idle
    proc.Post(WM_CLOSE, 0, 0);
    proc.Join();
    EXPECT_EQ(proc.worker(), nullptr);
  }
  const auto posted = frontEnd.posted();
  ASSERT_GE(posted.size(), 2u);
  EXPECT_EQ(posted.front().message, WM_USER_WORKER_READY);
  EXPECT_EQ(posted.back().message, WM_USER_WORKER_EXITED);
  EXPECT_EQ(frontEnd.Count(WM_USER_WORKER_READY), 1u);
  EXPECT_EQ(frontEnd.Count(WM_USER_WORKER_EXITED), 1u);
}

}  // namespace
}  // namespace corva
