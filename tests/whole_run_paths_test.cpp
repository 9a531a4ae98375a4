// Paths of a whole run beyond its outcome: questions, the port search, emergency mode, the module
// flow's retries, line losses and a device that does not come back.
#include <gtest/gtest.h>

#include "support/run_harness.h"

namespace corva {
namespace {

using sim::ImageKind;
using test::RunHarness;
using test::Faults;

std::string StackPackage(RunHarness& h, const std::string& version = "1.0.27") {
  return h.WritePackage({{"stack.bin", test::MeridoxStack(version)}});
}

TEST(WholeRunPaths, SameVersionIsAskedOnceAndTheAnswerDecides) {
  for (const int answer : {IDYES, IDNO}) {
    RunHarness h;
    auto& device = h.AddDevice("ttyUSB0");
    h.engine.frontEnd.answers = {answer};
    ASSERT_TRUE(h.Run(StackPackage(h, "1.0.20")));
    ASSERT_EQ(h.engine.frontEnd.questions.size(), 1u);
    EXPECT_EQ(h.engine.frontEnd.questions[0].second, IDS_SAME_VERSION_QUESTION);
    if (answer == IDYES) {
      EXPECT_EQ(h.Outcome(), IDS_UPGRADE_COMPLETE_2);
      EXPECT_TRUE(h.engine.Logged("동일 버전, 사용자가 업그레이드 계속 요구"));
      EXPECT_EQ(device.device().FlashCount(ImageKind::App), 1);
    } else {
      EXPECT_EQ(h.Outcome(), 0);
      EXPECT_TRUE(h.engine.Logged("동일 버전 사용자가 업그레이드 안하도록 요구"));
      EXPECT_EQ(device.device().FlashCount(ImageKind::App), 0);
    }
  }
}

TEST(WholeRunPaths, SearchCountsOnlyDocksOfTheRightHardware) {
  RunHarness h;
  sim::DeviceConfig other = test::MeridoxDevice();
  other.bspText = "S5RAMERIDOX V3.0.0";  // another hardware generation
  h.AddDevice("ttyUSB0", other);
  auto& dock = h.AddDevice("ttyUSB1");
  ASSERT_TRUE(h.Run(StackPackage(h)));
  EXPECT_EQ(h.Outcome(), IDS_UPGRADE_COMPLETE_2);
  EXPECT_EQ(dock.device().FlashCount(ImageKind::App), 1);
  EXPECT_EQ(h.engine.settings.GetString("COMPORT", "PORT", ""), "ttyUSB1");
  EXPECT_EQ(h.engine.settings.GetInt("COMPORT", "BAUDRATE", 0), 115200);
}

TEST(WholeRunPaths, DockAnsweringAt460800IsFoundOnTheSecondRound) {
  RunHarness h;
  sim::DeviceConfig fast = test::MeridoxDevice();
  fast.appBaud = 460800;
  h.AddDevice("ttyUSB0", fast);
  h.AddDevice("ttyUSB1", fast);
  ASSERT_TRUE(h.Run(StackPackage(h)));
  // Both answer at 460800 only: found in the 460800 rounds, and then more than one.
  EXPECT_EQ(h.Outcome(), IDS_MULTIPLE_CORVADOCK);
}

TEST(WholeRunPaths, EmergencyDockGetsItsStackThenItsModule) {
  RunHarness h;
  sim::DeviceConfig config = test::MeridoxDevice();
  config.emergency = true;
  config.emergencyBaud = 460800;
  auto& device = h.AddDevice("ttyUSB0", config);
  std::vector<ImageKind> written;
  device.device().onFlashed = [&](ImageKind kind) { written.push_back(kind); };
  const auto stack = test::MeridoxStack("1.0.27");
  const auto module = test::ModuleArchive();
  ASSERT_TRUE(h.Run(h.WritePackage({{"rm5200.zip", module}, {"stack.bin", stack}})));
  EXPECT_EQ(written, (std::vector<ImageKind>{ImageKind::App, ImageKind::Module}));
  EXPECT_EQ(h.Outcome(), IDS_UPGRADE_COMPLETE_2);
  EXPECT_TRUE(h.engine.Logged("CorvaDock EMERGENCY boot mode\n"));
  EXPECT_EQ(device.device().Flashed(ImageKind::Module), module);
}

TEST(WholeRunPaths, ModuleFlowRidesOverLostRepliesAndErrors) {
  struct Case {
    const char* name;
    bool ready;
    std::vector<std::string> faults;
  };
  const std::vector<Case> cases = {
      {"plain OK to upgrade mode: no rate change", false, {}},
      {"version reply lost once", true, {"drop@btver"}},
      {"rate change refused once", true, {"error@uartconfig"}},
      {"loader start refused twice", true, {"error@wupgstart:count=2"}},
      {"upgrade mode silent three times", true, {"silence@wupg:count=3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunHarness h;
    sim::DeviceConfig config = test::MeridoxDevice();
    config.wupgAnswersReady = c.ready;
    auto& device = h.AddDevice("ttyUSB0", config, Faults(c.faults));
    const auto module = test::ModuleArchive();
    ASSERT_TRUE(h.Run(h.WritePackage({{"rm5200.zip", module}, {"stack.bin", test::MeridoxStack("1.0.27")}})));
    EXPECT_EQ(h.Outcome(), IDS_UPGRADE_COMPLETE_2);
    EXPECT_EQ(device.device().Flashed(ImageKind::Module), module);
    if (!c.ready) {
      EXPECT_FALSE(h.engine.Logged("AT+UARTCONFIG=460800,460800\r"));
    }
  }
}

TEST(WholeRunPaths, FirstModuleVerificationFailureRepeatsTheTransferOnce) {
  RunHarness h;
  sim::DeviceConfig config = test::MeridoxDevice();
  config.moduleKeepsVersion = true;
  auto& device = h.AddDevice("ttyUSB0", config);
  ASSERT_TRUE(h.Run(h.WritePackage({{"rm5200.zip", test::ModuleArchive()}, {"s.bin", test::MeridoxStack("1.0.27")}})));
  EXPECT_EQ(h.Outcome(), IDS_BTWIFI_UPGRADE_FAIL);
  EXPECT_EQ(device.device().FlashCount(ImageKind::Module), 2);
  EXPECT_EQ(h.engine.LogCount("check_bt_ver return FALSE\n"), 2u);
}

TEST(WholeRunPaths, CableLossDuringADownloadEndsTheRunWithAWarning) {
  RunHarness h;
  auto& device = h.AddDevice("ttyUSB0");
  // Pull the cable once the second segment is being written.
  h.worker().SetFilePath(StackPackage(h));
  h.engine.PostToWorker(WM_USER_START_UPGRADE);
  ASSERT_TRUE(h.engine.loop.RunUntil([&] { return h.worker().m_nCurDataCount == 1; }));
  ASSERT_NE(device.link(), nullptr);
  device.link()->SetDsr(false);
  ASSERT_TRUE(h.engine.loop.RunUntil([&] { return h.engine.frontEnd.Count(WM_USER_BTN_CTRL) > 1; }));
  ASSERT_EQ(h.engine.frontEnd.boxes.size(), 1u);
  EXPECT_EQ(h.engine.frontEnd.boxes[0].text, "Cable connection lost!\n Turn off and on modem and Retry again");
  EXPECT_EQ(h.engine.frontEnd.boxes[0].title, "Warning");
  EXPECT_FALSE(h.engine.frontEnd.boxes[0].wait);
  EXPECT_TRUE(h.engine.Logged("Connection Cable is deleted\r\n"));
  EXPECT_EQ(h.Outcome(), 0);
  EXPECT_TRUE(h.worker().IsIdle());
}

TEST(WholeRunPaths, DsrLossDuringTheLoaderSwitchChangesNothing) {
  RunHarness h;
  auto& device = h.AddDevice("ttyUSB0");
  h.worker().SetFilePath(StackPackage(h));
  h.engine.PostToWorker(WM_USER_START_UPGRADE);
  ASSERT_TRUE(h.engine.loop.RunUntil([&] { return h.worker().m_nAtState == 11; }));
  device.link()->SetDsr(false);
  ASSERT_TRUE(h.engine.loop.RunUntil([&] { return h.engine.frontEnd.Count(WM_USER_BTN_CTRL) > 1; }));
  EXPECT_TRUE(h.engine.frontEnd.boxes.empty());
  EXPECT_EQ(h.Outcome(), IDS_UPGRADE_COMPLETE_2);
}

TEST(WholeRunPaths, HangUpsDuringTheLoaderSwitchAreRiddenOver) {
  RunHarness h;
  // The loader's port drops as it comes up and is back 2 s later, twice.
  auto& device = h.AddDevice("ttyUSB0", test::MeridoxDevice(), Faults({"hangup@loader-ready:count=2,arg=2000"}));
  ASSERT_TRUE(h.Run(StackPackage(h)));
  EXPECT_EQ(h.Outcome(), IDS_UPGRADE_COMPLETE_2);
  EXPECT_EQ(device.device().FlashCount(ImageKind::App), 1);
  EXPECT_TRUE(h.engine.LoggedContaining("mpu_reset detect"));
}

TEST(WholeRunPaths, DockThatNeverComesBackIsTriedAfterThreeMinutes) {
  RunHarness h;
  auto& device = h.AddDevice("ttyUSB0", test::MeridoxDevice(), Faults({"no-return@boot-app"}));
  const auto stack = test::MeridoxStack("1.0.27", 150000, 11, "4.0.0");
  ASSERT_TRUE(h.Run(h.WritePackage({{"boot.bin", test::MeridoxBootloader("4.0.0")}, {"stack.bin", stack}})));
  EXPECT_EQ(device.device().FlashCount(ImageKind::Boot), 1);
  EXPECT_TRUE(h.engine.Logged("3분간 CorvaDock가 윈도우에서 확인되지 않음"));
  EXPECT_EQ(h.Outcome(), IDS_CONNECTION_FAIL);
  EXPECT_GE(h.engine.loop.Elapsed(), std::chrono::minutes(3));
}

}  // namespace
}  // namespace corva

namespace corva {
namespace {

// Waits with no timer behind them, refusals answered for ever, a sequence gone wrong: each once
// held a run for good (the fault soak found them). Every one now ends, with the right message.
TEST(WholeRunPaths, NoWaitOrRefusalHoldsTheRunForEver) {
  struct Case {
    const char* name;
    bool emergency;
    std::string moduleVersion;  // the package's
    std::vector<std::string> faults;
    int outcome;
    bool moduleWritten;
    bool knownPort = false;  // no port search: the first "AT\r" is the module flow's probe
  };
  const std::string newer = "2.0.11, BT3.0, Mar 10 2016 14:22:05";
  const std::string same = "2.0.9, BT3.0, Jan 5 2015 09:08:07";  // the dock's
  const std::vector<Case> cases = {
      {"EMERGENCY stack, then a module that needs nothing", true, same, {}, IDS_UPGRADE_COMPLETE_2, false},
      {"module's restart announcement lost", false, newer, {"drop@rm5200start"}, IDS_UPGRADE_COMPLETE_2, true},
      {"loader refuses every AT+UPGRADE", false, newer, {"error@upgrade:count=all"}, IDS_UPGRADE_FAIL, true},
      {"module loader refuses every start", false, newer, {"error@wupgstart:count=all"}, IDS_WUPGSTART_ERROR, false},
      {"module refuses every version query after its upgrade", false, newer, {"error@btver:count=all,after=1"},
       IDS_BTWIFI_ERROR, true},
      // The dialogue runs again from the start and decides the module's upgrade a second time;
      // the module stood in the sequence twice and the stack's turn went to the module package.
      {"port lost at the module's rate change", false, newer, {"hangup@at:arg=5000"}, IDS_UPGRADE_COMPLETE_2, true,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunHarness h;
    sim::DeviceConfig config = test::MeridoxDevice();
    config.latencyMs = 1;  // a real line: a reply is never there in the same instant
    if (c.emergency) {
      config.emergency = true;
      config.emergencyBaud = 460800;
    }
    auto& device = h.AddDevice("ttyUSB0", config, Faults(c.faults));
    if (c.knownPort) h.worker().SelectPort("ttyUSB0", 115200);
    const auto stack = test::MeridoxStack("1.0.27");
    ASSERT_TRUE(h.Run(h.WritePackage({{"rm5200.zip", test::ModuleArchive(c.moduleVersion)}, {"stack.bin", stack}}),
                      0, std::chrono::minutes(30)));
    EXPECT_EQ(h.Outcome(), c.outcome);
    EXPECT_EQ(device.device().FlashCount(ImageKind::Module) > 0, c.moduleWritten);
    if (c.outcome == IDS_UPGRADE_COMPLETE_2) {
      EXPECT_EQ(device.device().Flashed(ImageKind::App), stack);
    }
    EXPECT_TRUE(h.worker().IsIdle());
    EXPECT_EQ(h.worker().m_nAllocCount, 0);
  }
}

}  // namespace
}  // namespace corva

namespace corva {
namespace {

// A dock changing product mode needs the package's bootloader whatever its version. When the port
// is lost after that was decided, the identity dialogue runs again and decides it once more: the
// bootloader still stands in the sequence once, and the stack follows it.
TEST(WholeRunPaths, BootloaderDecidedTwiceIsWrittenOnceBeforeTheStack) {
  RunHarness h;
  sim::DeviceConfig config = test::MeridoxDevice();
  config.bspText = "S6NAMERIDOX V3.0.0";  // an 'N' bootloader: the Meridox package's 'R' one must go first
  config.latencyMs = 1;
  auto& device = h.AddDevice("ttyUSB0", config, Faults({"hangup@gmi:arg=2000"}));
  std::vector<ImageKind> written;
  device.device().onFlashed = [&](ImageKind kind) { written.push_back(kind); };
  const auto stack = test::MeridoxStack("1.0.27");
  const auto boot = test::MeridoxBootloader("3.0.0");
  ASSERT_TRUE(h.Run(h.WritePackage({{"stack.bin", stack}, {"boot.bin", boot}}), 0, std::chrono::minutes(30)));
  EXPECT_EQ(written, (std::vector<ImageKind>{ImageKind::Boot, ImageKind::App}));
  EXPECT_EQ(h.Outcome(), IDS_UPGRADE_COMPLETE_2);
  EXPECT_EQ(device.device().Flashed(ImageKind::App), stack);
  EXPECT_TRUE(h.worker().IsIdle());
}

}  // namespace
}  // namespace corva
