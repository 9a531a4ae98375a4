// A run never inherits anything from the run before it in the same window, and a slow dock is
// never taken for a dead one: a loader that erases before "+START", a module that restarts slowly
// after its firmware was written, a dock that keeps echoing its commands.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/run_harness.h"

namespace corva {
namespace {

using sim::ImageKind;
using test::Faults;
using test::RunHarness;

std::string StackPackage(RunHarness& h, const std::string& version = "1.0.27", const std::string& name = "fw.cbz") {
  return h.WritePackage({{"stack.bin", test::MeridoxStack(version)}}, name);
}

// The commands written from log line `from` on, as their log texts.
std::vector<std::string> SentSince(RunHarness& h, size_t from) {
  std::vector<std::string> sent;
  for (size_t i = from; i < h.engine.logLines.size(); ++i) {
    if (h.engine.logLines[i].kind == LOG_KIND_TX) sent.push_back(h.engine.logLines[i].text);
  }
  return sent;
}

size_t CountSent(RunHarness& h, const std::string& text) {
  size_t n = 0;
  for (const auto& line : SentSince(h, 0)) n += line == text;
  return n;
}

// ---- consecutive runs in one window ----

struct FirstRun {
  const char* name;
  int outcome;
  // Adds the dock of the first run and returns its firmware.
  std::function<std::string(RunHarness&)> setup;
};

struct SecondRun {
  const char* name;
  int outcome;
  sim::DeviceConfig dock;
};

std::vector<FirstRun> FirstRunsEndingWithThePortClosed() {
  return {
      {"dock never came back (147)", IDS_CONNECTION_FAIL,
       [](RunHarness& h) {
         h.AddDevice("ttyUSB0", test::MeridoxDevice(), Faults({"no-return@boot-app"}));
         return h.WritePackage({{"boot.bin", test::MeridoxBootloader("4.0.0")},
                                {"stack.bin", test::MeridoxStack("1.0.27", 150000, 11, "4.0.0")}},
                               "first.cbz");
       }},
      {"dock never came back from its loader switch (147)", IDS_CONNECTION_FAIL,
       [](RunHarness& h) {
         h.AddDevice("ttyUSB0", test::MeridoxDevice(), Faults({"no-return@boot-loader"}));
         return StackPackage(h, "1.0.27", "first.cbz");
       }},
      {"loader's port lost more than ten times (146)", IDS_UPGRADE_FAIL,
       [](RunHarness& h) {
         h.AddDevice("ttyUSB0", test::MeridoxDevice(), Faults({"hangup@upapp:count=all,arg=2000"}));
         return StackPackage(h, "1.0.27", "first.cbz");
       }},
  };
}

std::vector<SecondRun> SecondRunsThatMustBeRefused() {
  sim::DeviceConfig newer = test::MeridoxDevice();
  newer.versionText = "1.0.30 Mar 10 2016 14:22:05";
  sim::DeviceConfig flat = test::MeridoxDevice();
  flat.batteryLevel = 1;
  flat.chargerConnected = false;
  return {{"dock at a newer stack", IDS_DOWNGRADE_NOT_ALLOWED, newer},
          {"dock with a flat battery", IDS_BATTERY_CHARGING_REQUIRED, flat}};
}

TEST(ConsecutiveRuns, ARunEndingWithThePortClosedLeavesNothingForTheNext) {
  for (const auto& first : FirstRunsEndingWithThePortClosed()) {
    for (const auto& second : SecondRunsThatMustBeRefused()) {
     for (const bool fixedPort : {true, false}) {
      SCOPED_TRACE(std::string(first.name) + ", then " + second.name + (fixedPort ? " on a fixed port" : ""));
      RunHarness h;
      ASSERT_TRUE(h.Run(first.setup(h)));
      ASSERT_EQ(h.Outcome(), first.outcome);
      EXPECT_EQ(h.worker().m_nAtState, 0);
      EXPECT_EQ(h.worker().m_bBinaryMode, 0);

      h.devices.clear();  // the first dock is unplugged, another one plugged in
      auto& dock = h.AddDevice("ttyUSB1", second.dock);
      if (fixedPort) h.worker().SelectPort("ttyUSB1", 115200);
      const size_t logged = h.engine.logLines.size();
      ASSERT_TRUE(h.Run(StackPackage(h, "1.0.27", "second.cbz")));
      EXPECT_EQ(h.Outcome(), second.outcome);
      for (const auto kind : {ImageKind::App, ImageKind::Boot, ImageKind::Module}) {
        EXPECT_EQ(dock.device().FlashCount(kind), 0);
      }
      // The second run identified the dock and never switched it into its loader.
      const auto sent = SentSince(h, logged);
      EXPECT_NE(std::find(sent.begin(), sent.end(), "at+ggmr\r\n"), sent.end());
      for (const auto& line : sent) EXPECT_EQ(line.find("AT+UP"), std::string::npos) << line;
     }
    }
  }
}

TEST(ConsecutiveRuns, StartClearsWhatARunLeftBehindEvenWithoutDisconnect) {
  // A window whose previous run was cut short in the loader switch (as a crash of the front end
  // between two runs would leave it): Start itself begins from the identity dialogue.
  RunHarness h;
  auto& dock = h.AddDevice("ttyUSB0");
  h.worker().m_nAtState = 11;
  h.worker().m_bBinaryMode = 1;
  h.worker().m_nMpuResetCount = 9;
  h.worker().m_nLoaderRetry = 9;
  ASSERT_TRUE(h.Run(StackPackage(h, "1.0.10")));
  EXPECT_EQ(h.Outcome(), IDS_DOWNGRADE_NOT_ALLOWED);
  EXPECT_EQ(dock.device().FlashCount(ImageKind::App), 0);
}

// ---- slow docks ----

TEST(SlowDock, ALoaderThatErasesBeforeStartIsWaitedFor) {
  struct Case {
    const char* name;
    bool bootloader;
    uint32_t startDelayMs;
  };
  for (const Case& c : {Case{"stack, 20 s", false, 20000}, Case{"stack, 50 s", false, 50000},
                        Case{"bootloader, 20 s", true, 20000}, Case{"bootloader, 50 s", true, 50000}}) {
    SCOPED_TRACE(c.name);
    RunHarness h;
    sim::DeviceConfig config = test::MeridoxDevice();
    config.loaderStartDelayMs = c.startDelayMs;
    auto& dock = h.AddDevice("ttyUSB0", config);
    const auto stack = test::MeridoxStack("1.0.27", 150000, 11, c.bootloader ? "4.0.0" : "3.0.0");
    const auto boot = test::MeridoxBootloader("4.0.0");
    std::vector<pack::PackageEntry> entries;
    if (c.bootloader) entries.push_back({"boot.bin", boot});
    entries.push_back({"stack.bin", stack});
    ASSERT_TRUE(h.Run(h.WritePackage(entries)));
    EXPECT_EQ(h.Outcome(), IDS_UPGRADE_COMPLETE_2);
    EXPECT_EQ(dock.device().Flashed(ImageKind::App), stack);
    if (c.bootloader) {
      EXPECT_EQ(dock.device().Flashed(ImageKind::Boot), boot);
    }
    // The switch was sent once per image: a loader still erasing is not switched again.
    EXPECT_EQ(CountSent(h, "AT+UPGRADE\n"), c.bootloader ? 2u : 1u);
  }
}

TEST(SlowDock, ALoaderThatNeverAnswersStillEndsTheRun) {
  for (const bool bootloader : {false, true}) {
    SCOPED_TRACE(bootloader ? "bootloader" : "stack");
    RunHarness h;
    h.AddDevice("ttyUSB0", test::MeridoxDevice(), Faults({"silence@upgrade:count=all"}));
    const std::string firmware =
        bootloader ? h.WritePackage({{"boot.bin", test::MeridoxBootloader("4.0.0")}}) : StackPackage(h);
    ASSERT_TRUE(h.Run(firmware));
    EXPECT_EQ(h.Outcome(), bootloader ? IDS_BOOT_UPGRADE_FAIL : IDS_UPGRADE_FAIL);
    EXPECT_GE(h.engine.loop.Elapsed(), std::chrono::seconds(60));
    EXPECT_LE(h.engine.loop.Elapsed(), std::chrono::minutes(10));
  }
}

std::string ModuleAndStack(RunHarness& h) {
  return h.WritePackage({{"rm5200.zip", test::ModuleArchive()}, {"stack.bin", test::MeridoxStack("1.0.27")}});
}

TEST(SlowDock, AModuleThatRestartsSlowlyIsWaitedFor) {
  for (const uint32_t restartMs : {25000u, 60000u, 150000u}) {
    SCOPED_TRACE(restartMs);
    RunHarness h;
    sim::DeviceConfig config = test::MeridoxDevice();
    config.moduleRestartMs = restartMs;
    auto& dock = h.AddDevice("ttyUSB0", config);
    ASSERT_TRUE(h.Run(ModuleAndStack(h)));
    EXPECT_EQ(h.Outcome(), IDS_UPGRADE_COMPLETE_2);
    EXPECT_EQ(dock.device().FlashCount(ImageKind::Module), 1);
    EXPECT_EQ(dock.device().FlashCount(ImageKind::App), 1);
  }
}

TEST(SlowDock, AModuleThatNeverRestartsStillEndsTheRun) {
  RunHarness h;
  auto& dock = h.AddDevice("ttyUSB0", test::MeridoxDevice(), Faults({"silence@rm5200start", "silence@btver:after=1,count=all"}));
  ASSERT_TRUE(h.Run(ModuleAndStack(h)));
  EXPECT_EQ(h.Outcome(), IDS_BTWIFI_ERROR);
  EXPECT_EQ(dock.device().FlashCount(ImageKind::Module), 1);
  EXPECT_EQ(dock.device().FlashCount(ImageKind::App), 0);
  EXPECT_GE(h.engine.loop.Elapsed(), std::chrono::minutes(3));
}

TEST(SlowDock, EchoedCommandsAreNotTakenForReplies) {
  // A dock in EMERGENCY mode answers at 460800, where the probe is "AT\r" and not "ATE0\r": a
  // dock that keeps its echo there repeats every command before it answers.
  for (const bool knownPort : {true, false}) {
    SCOPED_TRACE(knownPort ? "known port" : "port search");
    RunHarness h;
    sim::DeviceConfig config = test::MeridoxDevice();
    config.emergency = true;
    config.emergencyBaud = 460800;
    config.emergencyEcho = true;
    auto& dock = h.AddDevice("ttyUSB0", config);
    if (knownPort) h.worker().SelectPort("ttyUSB0", 460800);
    const auto stack = test::MeridoxStack("1.0.27");
    const auto module = test::ModuleArchive();
    ASSERT_TRUE(h.Run(h.WritePackage({{"rm5200.zip", module}, {"stack.bin", stack}})));
    EXPECT_EQ(h.Outcome(), IDS_UPGRADE_COMPLETE_2);
    EXPECT_EQ(dock.device().Flashed(ImageKind::App), stack);
    EXPECT_EQ(dock.device().Flashed(ImageKind::Module), module);
    EXPECT_TRUE(h.engine.Logged("at+ggmr\r\n"));  // the echo, logged as received
    EXPECT_TRUE(h.engine.Logged("CorvaDock EMERGENCY boot mode\n"));
  }
}

}  // namespace
}  // namespace corva
