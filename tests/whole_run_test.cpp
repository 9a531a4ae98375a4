// Whole runs of the engine against simulated devices on the virtual clock: the order of the
// images, byte-for-byte flashes, and the outcome each device or package setting leads to.
#include <gtest/gtest.h>

#include "support/run_harness.h"

namespace corva {
namespace {

using sim::ImageKind;
using test::RunHarness;
using test::Faults;

struct OrderCase {
  const char* name;
  bool stack, boot, module, plain;
  std::vector<ImageKind> order;
  int outcome;
};

TEST(WholeRun, ImagesAreWrittenInTheFixedOrderAndFlashedExactly) {
  const std::vector<OrderCase> cases = {
      {"stack", true, false, false, false, {ImageKind::App}, IDS_UPGRADE_COMPLETE_2},
      {"stack and bootloader", true, true, false, false, {ImageKind::Boot, ImageKind::App}, IDS_UPGRADE_COMPLETE_2},
      {"stack and module", true, false, true, false, {ImageKind::Module, ImageKind::App}, IDS_UPGRADE_COMPLETE_2},
      {"all three", true, true, true, false, {ImageKind::Module, ImageKind::Boot, ImageKind::App},
       IDS_UPGRADE_COMPLETE_2},
      {"bootloader only", false, true, false, false, {ImageKind::Boot}, IDS_BOOT_UPGRADE_COMPLETE},
      {"plain stack file", true, false, false, true, {ImageKind::App}, IDS_UPGRADE_COMPLETE_2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunHarness h;
    auto& device = h.AddDevice("ttyUSB0");
    std::vector<ImageKind> written;
    device.device().onFlashed = [&](ImageKind kind) { written.push_back(kind); };
    // A bootloader newer than the device's (3.0.0) makes the stack need it.
    const auto stack = test::MeridoxStack("1.0.27", 150000, 11, c.boot ? "4.0.0" : "3.0.0");
    const auto boot = test::MeridoxBootloader("4.0.0");
    const auto module = test::ModuleArchive();
    std::vector<pack::PackageEntry> entries;
    if (c.module) entries.push_back({"rm5200.zip", module});
    if (c.boot) entries.push_back({"boot.bin", boot});
    if (c.stack) entries.push_back({"stack.bin", stack});
    const std::string firmware = c.plain ? h.WriteFile("stack.bin", stack) : h.WritePackage(entries);

    ASSERT_TRUE(h.Run(firmware));
    EXPECT_EQ(h.Outcome(), c.outcome);
    EXPECT_EQ(written, c.order);
    // The front end is told of each image once, in the order the dock took them.
    std::vector<int32_t> told;
    for (ImageKind kind : c.order)
      told.push_back(kind == ImageKind::Module ? RM5200_ROM_TYPE : kind == ImageKind::Boot ? BOOT_ROM_TYPE : APP_ROM_TYPE);
    EXPECT_EQ(h.engine.frontEnd.imagesWritten, told);
    if (c.stack) {
      EXPECT_EQ(device.device().Flashed(ImageKind::App), stack);
    }
    if (c.boot) {
      EXPECT_EQ(device.device().Flashed(ImageKind::Boot), boot);
    }
    if (c.module) {
      EXPECT_EQ(device.device().Flashed(ImageKind::Module), module);
    }
    EXPECT_EQ(h.worker().m_nAllocCount, 0);
    EXPECT_EQ(h.worker().m_nAppIndex, -1);
    EXPECT_EQ(h.worker().m_bPortSelected, 0);
  }
}

}  // namespace
}  // namespace corva

namespace corva {
namespace {

// One setting of a device or a package and the message the run ends with.
struct OutcomeCase {
  const char* name;
  int expected;
  // Sets up the devices and returns the firmware to start with.
  std::function<std::string(RunHarness&)> setup;
  intptr_t forced = 0;
  // Buffers a start request keeps when it stops early (freed by the next Start or Disconnect).
  int buffersHeld = 0;
};

// A dock in EMERGENCY mode answers at the loader's rate and without echo, so the identity
// dialogue skips the model query and reads "EMERGENCY" as the version; a new stack brings it
// back to its usual rate.
sim::DeviceConfig Emergency(const std::string& bsp = "S6RAMERIDOX V3.0.0") {
  sim::DeviceConfig config = test::MeridoxDevice();
  config.emergency = true;
  config.emergencyBaud = 460800;
  config.bspText = bsp;
  return config;
}

sim::DeviceConfig WithStack(int stackNumber, const std::string& bsp = "S6RAMERIDOX V3.0.0") {
  sim::DeviceConfig config = test::MeridoxDevice();
  config.stackNumber = stackNumber;
  config.bspText = bsp;
  return config;
}

std::string Stack(RunHarness& h, const std::string& version = "1.0.27") {
  return h.WritePackage({{"stack.bin", test::MeridoxStack(version)}});
}
std::string Boot(RunHarness& h, const std::string& version = "4.0.0") {
  return h.WritePackage({{"boot.bin", test::MeridoxBootloader(version)}});
}
std::string StackImage(RunHarness& h, const std::string& bsp, const std::string& versionText) {
  pack::ImageSpec spec;
  spec.bsp = bsp;
  spec.version = versionText;
  spec.size = 100000;
  return h.WritePackage({{"stack.bin", pack::MakeImage(spec)}});
}

TEST(WholeRun, EachDeviceOrPackageSettingEndsWithItsMessage) {
  using test::MeridoxDevice;
  const std::vector<OutcomeCase> cases = {
      {"firmware file missing", IDS_FILE_OPEN_FAIL, [](RunHarness& h) { h.AddDevice("ttyUSB0"); return h.dir / "none.bin"; }},
      {"plain file one byte too big", IDS_FILE_SIZE_BIG,
       [](RunHarness& h) { return h.WriteFile("big.bin", pack::Bytes(26214401, 0x5A)); }},
      {"module ramdisk claims 300 MiB", IDS_MEM_ALLOC_FAIL, [](RunHarness& h) {
         pack::ModuleSpec module;
         module.claimedSize = 300u << 20;
         return h.WritePackage({{"rm5200.zip", pack::MakeModuleArchive(module)}, {"s.bin", test::MeridoxStack("1.0.27")}});
       }},
      {"image without a BSP text", IDS_WRONG_BSP_VER, [](RunHarness& h) {
         pack::ImageSpec spec;
         spec.bsp = "XXXXXXX";
         spec.version = "CORVA_DOCK_TYPE_KES_WIFI_MERIDOX_V1.0.27";
         spec.size = 100000;
         return h.WriteFile("stack.bin", pack::MakeImage(spec));
       }},
      {"stack of another product", IDS_WRONG_BINARY_PRODUCT,
       [](RunHarness& h) { return StackImage(h, "S6RAMERIDOX V3.0.0", "OTHERDOCK_V1.0.27"); }, 0, 1},
      {"stack version unreadable", IDS_BINARY_VERSION_UNKNOWN,
       [](RunHarness& h) { return StackImage(h, "S6RAMERIDOX V3.0.0", "CorvaDockX"); }, 0, 1},
      {"no device", IDS_CORVADOCK_NOT_FOUND, [](RunHarness& h) { return Stack(h); }},
      {"two devices", IDS_MULTIPLE_CORVADOCK, [](RunHarness& h) {
         h.AddDevice("ttyUSB0");
         h.AddDevice("ttyUSB1");
         return Stack(h);
       }},
      {"bootloader in emergency mode", IDS_EME_BOOT_UPGRADE_NOW_ALLOW, [](RunHarness& h) {
         h.AddDevice("ttyUSB0", Emergency());
         return Boot(h);
       }},
      {"bootloader setup never answered", IDS_BOOT_UPGRADE_FAIL, [](RunHarness& h) {
         h.AddDevice("ttyUSB0", MeridoxDevice(), Faults({"silence@setup:count=all"}));
         return Boot(h);
       }},
      {"stack writes never answered", IDS_UPGRADE_FAIL, [](RunHarness& h) {
         h.AddDevice("ttyUSB0", MeridoxDevice(), Faults({"silence@write:count=all"}));
         return Stack(h);
       }},
      {"known port without an answering device", IDS_CONNECTION_FAIL, [](RunHarness& h) {
         h.AddDevice("ttyUSB7", MeridoxDevice(), Faults({"silence@at:count=all", "silence@ate:count=all"}));
         h.worker().SelectPort("ttyUSB7", 115200);
         return Stack(h);
       }},
      {"known port that does not exist", IDS_PORT_NOT_FOUND, [](RunHarness& h) {
         h.worker().SelectPort("ttyUSB7", 115200);
         return Stack(h);
       }},
      {"a port station mode found that is gone gets the retries", IDS_CONNECTION_FAIL, [](RunHarness& h) {
         h.worker().SelectPort("ttyUSB7", 115200, false);
         return Stack(h);
       }},
      {"downgrade", IDS_DOWNGRADE_NOT_ALLOWED, [](RunHarness& h) {
         h.AddDevice("ttyUSB0");
         return Stack(h, "1.0.10");
       }},
      {"both stack versions unknown", IDS_BOTH_VERSION_UNKNOWN, [](RunHarness& h) {
         h.AddDevice("ttyUSB0", WithStack(102));
         return Boot(h);
       }},
      {"device stack unknown", IDS_TARGET_VERSION_UNKNOWN, [](RunHarness& h) {
         h.AddDevice("ttyUSB0", WithStack(102));
         return Stack(h);
       }},
      {"bootloader needed, none in the package", IDS_BOOT_UPGRADE_REQUIRED, [](RunHarness& h) {
         h.AddDevice("ttyUSB0");
         return h.WritePackage({{"stack.bin", test::MeridoxStack("1.0.27", 150000, 11, "4.0.0")}});
       }},
      {"older bootloader", IDS_BOOT_DOWNGRADE, [](RunHarness& h) {
         h.AddDevice("ttyUSB0");
         return Boot(h, "2.0.0");
       }},
      {"stack for an older bootloader", IDS_BSP_DOWNGRADE, [](RunHarness& h) {
         h.AddDevice("ttyUSB0");
         return h.WritePackage({{"stack.bin", test::MeridoxStack("1.0.27", 150000, 11, "2.0.0")}});
       }},
      {"device BSP unreadable", IDS_TARGET_BOOT_VERSION_UNKNOWN, [](RunHarness& h) {
         h.AddDevice("ttyUSB0", WithStack(300, "X6RAMERIDOX V3.0.0"));
         h.worker().SelectPort("ttyUSB0", 115200);
         return Stack(h);
       }},
      {"package of a text file", IDS_ZIPPED_FILE_ERROR_01,
       [](RunHarness& h) { return h.WritePackage({{"readme.txt", pack::Bytes(100, 'a')}}); }, 0, 1},
      {"battery low", IDS_BATTERY_CHARGING_REQUIRED, [](RunHarness& h) {
         auto config = MeridoxDevice();
         config.batteryLevel = 1;
         h.AddDevice("ttyUSB0", config);
         return Stack(h);
       }},
      {"module never verifies", IDS_BTWIFI_UPGRADE_FAIL, [](RunHarness& h) {
         auto config = MeridoxDevice();
         config.moduleKeepsVersion = true;
         h.AddDevice("ttyUSB0", config);
         return h.WritePackage({{"rm5200.zip", test::ModuleArchive()}, {"s.bin", test::MeridoxStack("1.0.27")}});
       }},
      {"emergency stack, module follows, none", IDS_NO_RM5200_IMAGE, [](RunHarness& h) {
         h.AddDevice("ttyUSB0", Emergency());
         return Stack(h);
       }},
      {"password-protected entry", IDS_PASSWORD_PROTECTED, [](RunHarness& h) {
         pack::PackageEntry entry{"stack.bin", test::MeridoxStack("1.0.27")};
         entry.password = "secret";
         return h.WritePackage({entry});
       }},
      {"hang-up during a Meridox download", IDS_USB_ERROR_WIFI, [](RunHarness& h) {
         h.AddDevice("ttyUSB0", MeridoxDevice(), Faults({"hangup@write:after=1"}));
         return Stack(h);
       }},
      {"hang-up during a 318VK download", IDS_USB_ERROR_PLM, [](RunHarness& h) {
         h.AddDevice("ttyUSB0", WithStack(201), Faults({"hangup@write:after=1"}));
         return Boot(h);
       }},
      {"hang-up during a voice dock's download", IDS_USB_ERROR, [](RunHarness& h) {
         h.AddDevice("ttyUSB0", WithStack(100), Faults({"hangup@write:after=1"}));
         return Boot(h);
       }},
      {"module never reports its version", IDS_BTWIFI_ERROR, [](RunHarness& h) {
         h.AddDevice("ttyUSB0", MeridoxDevice(), Faults({"silence@btver:count=all"}));
         return h.WritePackage({{"rm5200.zip", test::ModuleArchive()}, {"s.bin", test::MeridoxStack("1.0.27")}});
       }},
      {"318VK module never reports its version", IDS_BTWIFI_ERROR_PLM,
       [](RunHarness& h) {
         h.AddDevice("ttyUSB0", WithStack(201), Faults({"silence@btver:count=all"}));
         return h.WritePackage({{"rm5200.zip", test::ModuleArchive()}, {"b.bin", test::MeridoxBootloader("4.0.0")}});
       },
       START_FORCE_BT_WIFI},
      {"module ramdisk entry broken", IDS_RM5200_EXTRACT_FAIL, [](RunHarness& h) {
         pack::PackageEntry ramdisk{"ramdisk.platform.gz", pack::MakeGzip(pack::MakeRamdisk({}))};
         ramdisk.declaredCrc = 0x12345678;
         return h.WritePackage({{"rm5200.zip", pack::MakePackage({ramdisk})}, {"s.bin", test::MeridoxStack("1.0.27")}});
       }},
      {"module information without a version", IDS_RM5200_INFO_FAIL, [](RunHarness& h) {
         pack::ModuleSpec module;
         module.versionText = "no version here";
         return h.WritePackage({{"rm5200.zip", pack::MakeModuleArchive(module)}, {"s.bin", test::MeridoxStack("1.0.27")}});
       }},
      {"module ramdisk not gzip", IDS_RM5200_GZIP_FAIL, [](RunHarness& h) {
         return h.WritePackage({{"rm5200.zip", pack::MakePackage({{"ramdisk.platform.gz", pack::Bytes(5000, 7)}})},
                                {"s.bin", test::MeridoxStack("1.0.27")}});
       }},
      {"module loader never starts", IDS_WUPGSTART_ERROR, [](RunHarness& h) {
         h.AddDevice("ttyUSB0", MeridoxDevice(), Faults({"silence@wupgstart:count=all"}));
         return h.WritePackage({{"rm5200.zip", test::ModuleArchive()}, {"s.bin", test::MeridoxStack("1.0.27")}});
       }},
      {"318VK module loader never starts", IDS_WUPGSTART_ERROR_PLM,
       [](RunHarness& h) {
         h.AddDevice("ttyUSB0", WithStack(201), Faults({"silence@wupgstart:count=all"}));
         return h.WritePackage({{"rm5200.zip", test::ModuleArchive()}, {"b.bin", test::MeridoxBootloader("4.0.0")}});
       },
       START_FORCE_BT_WIFI},
      {"operator stack on a Meridox", IDS_NOT_COMPATIBLE_MERIDOX, [](RunHarness& h) {
         h.AddDevice("ttyUSB0");
         return StackImage(h, "S6RAMERIDOX V3.0.0", "CORVA_DOCK_TYPE_PLM_WIFI_MERIDOX_V1.0.27");
       }},
      {"voice dock", IDS_TARGET_KES_VOICE, [](RunHarness& h) {
         h.AddDevice("ttyUSB0", WithStack(100));
         return StackImage(h, "S6RAMERIDOX V3.0.0", "CORVA_DOCK_TYPE_KES_VOICE_NORMAL_V1.0.27");
       }},
      {"Wi-Fi dock of another variant", IDS_TARGET_KES_WIFI, [](RunHarness& h) {
         h.AddDevice("ttyUSB0", WithStack(101));
         return StackImage(h, "S6RAMERIDOX V3.0.0", "CORVA_DOCK_TYPE_PLM_WIFI_MERIDOX_V1.0.27");
       }},
      {"318VK dock", IDS_TARGET_PLM, [](RunHarness& h) {
         h.AddDevice("ttyUSB0", WithStack(200));
         return Stack(h);
       }},
      {"dock of no known edition", IDS_TARGET_UNKNOWN, [](RunHarness& h) {
         h.AddDevice("ttyUSB0", WithStack(-1));
         return Stack(h);
       }},
      {"bootloader kinds that do not pair", IDS_BOOT_KIND_MISMATCH, [](RunHarness& h) {
         h.AddDevice("ttyUSB0", WithStack(300, "S6NAMERIDOX V3.0.0"));
         return StackImage(h, "S6NAMERIDOX V3.0.0", "CORVA_DOCK_TYPE_KES_WIFI_MERIDOX_V1.0.27");
       }},
      {"CorvaDock stack on a Meridox bootloader", IDS_NOT_COMPATIBLE_MERIDOX_3, [](RunHarness& h) {
         h.AddDevice("ttyUSB0");
         return StackImage(h, "S6NAMERIDOX V3.0.0", "CORVA_DOCK_TYPE_KES_WIFI_MERIDOX_V1.0.27");
       }},
      {"mode change in emergency boot", IDS_EME_MERIDOX_NOT_ALLOWED, [](RunHarness& h) {
         h.AddDevice("ttyUSB0", Emergency("S6NAMERIDOX V3.0.0"));
         return h.WritePackage({{"s.bin", test::MeridoxStack("1.0.27")}, {"b.bin", test::MeridoxBootloader("4.0.0")}});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunHarness h;
    const std::string firmware = c.setup(h);
    ASSERT_TRUE(h.Run(firmware, c.forced));
    EXPECT_EQ(h.Outcome(), c.expected);
    EXPECT_EQ(h.worker().m_nAllocCount, c.buffersHeld);
    EXPECT_TRUE(h.worker().IsIdle());
  }
}

}  // namespace
}  // namespace corva
