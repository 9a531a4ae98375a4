// The compatibility rules: stack and product, bootloader and BSP, and the module version.
#include <gtest/gtest.h>

#include <cstring>

#include "strings/string_ids.h"
#include "pack/pack.h"
#include "support/engine_harness.h"

namespace corva {
namespace {

using test::EngineHarness;

// Runs the worker's own compatibility checks inside a test harness and looks at what they leave
// behind: the return value, messages, questions, log lines and the ROM type to write next. The
// stack and module tests put version records straight into the worker, while the package tests
// build images in memory, load them and parse a device reply. For those the order is AddImage,
// Load, Device and then the check, because Load fixes the entry indexes and makes the stack the
// current image. Loops over case rows build a new harness for each row, since a check leaves
// flags, messages and logs behind.
ver_info_s Stack(int from, int type, bool wifi, int major, int minor, int third) {
  ver_info_s v;
  v.valid = true;
  v.from = from;
  v.prd_type = type;
  v.wifi = wifi;
  v.major = major;
  v.minor = minor;
  v.third = third;
  return v;
}

// One run of check_stack_version: `image` becomes the VER_BINARY record and `device` the
// VER_TARGET record, and the remaining fields are what the worker must show afterwards.
struct StackCase {
  const char* name;
  ver_info_s image, device;
  bool result;
  int message;      // last id posted, 0 for none
  bool modeChange;
  const char* log;  // one line that must have been logged, or nullptr
};

// Edition and product are settled before the version. A mode change skips the version altogether:
// 0.1.0 is accepted over 9.9.9. When edition or product refuses, the message describes the device
// and not the image, which is why an image with product number 4 and one with origin 7 both end in
// IDS_TARGET_KES_WIFI.
TEST(StackCheck, EditionProductAndVersion) {
  const StackCase cases[] = {
      {"newer, same product", Stack(FROM_KES, GLOBAL_NORMAL_TYPE, true, 1, 2, 0),
       Stack(FROM_KES, GLOBAL_NORMAL_TYPE, true, 1, 1, 9), true, 0, false, "check_version_prd_type HUA\n"},
      {"older", Stack(FROM_KES, GLOBAL_NORMAL_TYPE, true, 1, 1, 0), Stack(FROM_KES, GLOBAL_NORMAL_TYPE, true, 1, 2, 0),
       false, IDS_DOWNGRADE_NOT_ALLOWED, false, "check_version_number false\n"},
      {"mode change accepts any version", Stack(FROM_KES, GLOBAL_NORMAL_TYPE, true, 0, 1, 0),
       Stack(FROM_KES, NORMAL_TYPE, true, 9, 9, 9), true, 0, true, "check_version_prd_type HUAMC\n"},
      {"voice kind device", Stack(FROM_KES, NORMAL_TYPE, false, 2, 0, 0), Stack(FROM_KES, NORMAL_TYPE, false, 1, 0, 0),
       false, IDS_TARGET_KES_VOICE, false, "Target is KES voice product\n"},
      {"operator edition", Stack(FROM_KES, NORMAL_TYPE, true, 2, 0, 0), Stack(FROM_PLM, NORMAL_TYPE, true, 1, 0, 0),
       false, IDS_TARGET_PLM, false, "Target is PLM product\n"},
      {"global edition", Stack(FROM_KES, NORMAL_TYPE, true, 2, 0, 0), Stack(FROM_GLOBAL, NORMAL_TYPE, true, 1, 0, 0),
       false, IDS_TARGET_UNKNOWN, false, "Target is UNKNOWN product\n"},
      {"Meridox refused a product", Stack(FROM_KES, NORMAL_TYPE, true, 2, 0, 0),
       Stack(FROM_KES, GLOBAL_NORMAL_TYPE, true, 1, 0, 0), false, IDS_NOT_COMPATIBLE_MERIDOX, false,
       "Prd_type[Binry/Target]: NORMAL_TYPE/GLOBAL_NORMAL_TYPE\n"},
      {"KES wifi refused a product", Stack(FROM_KES, ANDROID_BT_AUDIO_ROUTE_TYPE, true, 2, 0, 0),
       Stack(FROM_KES, NORMAL_TYPE, true, 1, 0, 0), false, IDS_TARGET_KES_WIFI, false, "Target is KES product\n"},
      {"third number smaller", Stack(FROM_KES, GLOBAL_NORMAL_TYPE, true, 1, 2, 3),
       Stack(FROM_KES, GLOBAL_NORMAL_TYPE, true, 1, 2, 7), false, IDS_DOWNGRADE_NOT_ALLOWED, false, nullptr},
      {"third number larger", Stack(FROM_KES, GLOBAL_NORMAL_TYPE, true, 1, 2, 8),
       Stack(FROM_KES, GLOBAL_NORMAL_TYPE, true, 1, 2, 7), true, 0, false, nullptr},
      {"negative numbers compare unsigned", Stack(FROM_KES, GLOBAL_NORMAL_TYPE, true, -1, 0, 0),
       Stack(FROM_KES, GLOBAL_NORMAL_TYPE, true, 5, 0, 0), true, 0, false, nullptr},
      {"unknown product type number", Stack(FROM_KES, 4, true, 2, 0, 0), Stack(FROM_KES, NORMAL_TYPE, true, 1, 0, 0),
       false, IDS_TARGET_KES_WIFI, false, "Prd_type[Binry/Target]: fail/NORMAL_TYPE\n"},
      {"origin out of range", Stack(7, NORMAL_TYPE, true, 2, 0, 0), Stack(FROM_KES, NORMAL_TYPE, true, 1, 0, 0), false,
       IDS_TARGET_KES_WIFI, false, "From[Binry/Target]: fail/FROM_KES\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new worker and front end for each row: m_bModeChange and the last message would otherwise
    // carry over from the row before.
    EngineHarness h;
    h.worker->m_verInfo[VER_BINARY] = c.image;
    h.worker->m_verInfo[VER_TARGET] = c.device;
    h.worker->m_current_rom_type = APP_ROM_TYPE;
    EXPECT_EQ(h.worker->check_stack_version(), c.result);
    EXPECT_EQ(h.frontEnd.LastMessage(), c.message);
    EXPECT_EQ(h.worker->m_bModeChange != 0, c.modeChange);
    if (c.log) {
      EXPECT_TRUE(h.Logged(c.log));
    }
    // No row has equal versions, so a question here would mean that the same-version path was
    // taken by mistake.
    EXPECT_TRUE(h.frontEnd.questions.empty());
  }
}

// Calls check_version_number directly because the full check does not get that far: a voice-kind
// device is refused at the product step with IDS_TARGET_KES_VOICE, as the table above shows for
// the same version numbers.
TEST(StackCheck, AVoiceDeviceAtOneZeroNeedsTheTp4Hardware) {
  EngineHarness h;
  h.worker->m_verInfo[VER_BINARY] = Stack(FROM_KES, NORMAL_TYPE, false, 2, 0, 0);
  h.worker->m_verInfo[VER_TARGET] = Stack(FROM_KES, NORMAL_TYPE, false, 1, 0, 0);
  EXPECT_FALSE(h.worker->check_version_number());
  EXPECT_EQ(h.frontEnd.LastMessage(), IDS_TP4_HW_REQUIRED);
  EXPECT_TRUE(h.Logged("TP3 image detected, current binary is TP4 H/W reqiured"));
}

// Equal versions are neither accepted nor refused by the worker alone; the user's answer becomes
// the result. Both answers are run, each with a single scripted reply.
TEST(StackCheck, TheSameVersionIsAskedOnce) {
  for (int answer : {IDYES, IDNO}) {
    SCOPED_TRACE(answer);
    EngineHarness h;
    h.worker->m_verInfo[VER_BINARY] = Stack(FROM_KES, GLOBAL_NORMAL_TYPE, true, 1, 2, 3);
    h.worker->m_verInfo[VER_TARGET] = Stack(FROM_KES, GLOBAL_NORMAL_TYPE, true, 1, 2, 3);
    h.frontEnd.answers = {answer};
    EXPECT_EQ(h.worker->check_stack_version(), answer == IDYES);
    // ASSERT rather than EXPECT, because the next line reads the first element and must not run on
    // an empty list.
    ASSERT_EQ(h.frontEnd.questions.size(), 1u);
    EXPECT_EQ(h.frontEnd.questions[0], (std::pair<std::string, int>{"", IDS_SAME_VERSION_QUESTION}));
    // The Korean lines say that the version is the same and the user asked to go on with the
    // upgrade, or asked not to upgrade.
    EXPECT_TRUE(h.Logged(answer == IDYES ? "동일 버전, 사용자가 업그레이드 계속 요구" : "동일 버전 사용자가 업그레이드 안하도록 요구"));
    // Once settled for the run, no second question.
    h.worker->m_bSameVersionChecked = 1;
    // The flag set above makes equal versions pass without asking, even in the round where the
    // user had answered IDNO.
    EXPECT_TRUE(h.worker->check_version_number());
    EXPECT_EQ(h.frontEnd.questions.size(), 1u);
  }
}

// Covers the outcomes reached before edition, product and version are compared. In the emergency
// rows both records are valid and the image is a PLM 0.1.0 against a KES 9.0.0, so their
// acceptance shows that the comparison was skipped.
TEST(StackCheck, UnknownRecordsAndEmergency) {
  const struct {
    const char* name;
    bool image, device, emergency;
    int rom;
    char bootKind;
    bool result;
    int message;
    int next;
  } cases[] = {
      {"neither", false, false, false, APP_ROM_TYPE, 'N', false, IDS_BOTH_VERSION_UNKNOWN, UNKNOWN_ROM_TYPE},
      {"device unknown", true, false, false, APP_ROM_TYPE, 'N', false, IDS_TARGET_VERSION_UNKNOWN, UNKNOWN_ROM_TYPE},
      {"stack image unknown", false, true, false, APP_ROM_TYPE, 'N', false, IDS_BINARY_VERSION_UNKNOWN, UNKNOWN_ROM_TYPE},
      {"bootloader image", false, true, false, BOOT_ROM_TYPE, 'N', true, 0, UNKNOWN_ROM_TYPE},
      {"bootloader image, emergency", false, true, true, BOOT_ROM_TYPE, 'N', false, IDS_EME_BOOT_UPGRADE_NOW_ALLOW,
       UNKNOWN_ROM_TYPE},
      {"emergency: module follows", true, true, true, APP_ROM_TYPE, 'R', true, 0, RM5200_ROM_TYPE},
      {"emergency, voice bootloader", true, true, true, APP_ROM_TYPE, 'V', true, 0, UNKNOWN_ROM_TYPE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness h;
    auto& w = *h.worker;
    w.m_verInfo[VER_BINARY] = Stack(FROM_PLM, NORMAL_TYPE, false, 0, 1, 0);  // would be refused if compared
    // Stack() marks a record valid, so the flag from the row has to be applied after it.
    w.m_verInfo[VER_BINARY].valid = c.image;
    w.m_verInfo[VER_TARGET] = Stack(FROM_KES, NORMAL_TYPE, true, 9, 0, 0);
    w.m_verInfo[VER_TARGET].valid = c.device;
    w.m_verInfo[VER_TARGET].emergency = c.emergency;
    // The device's boot kind decides whether the module follows the stack on an emergency device:
    // R lets it follow, V does not.
    w.m_bspTarget.boot_kind = c.bootKind;
    w.m_current_rom_type = c.rom;
    w.m_next_rom_type = UNKNOWN_ROM_TYPE;
    EXPECT_EQ(w.check_stack_version(), c.result);
    EXPECT_EQ(h.frontEnd.LastMessage(), c.message);
    EXPECT_EQ(w.m_next_rom_type, c.next);
    // The next ROM type and the sequence flag go together: the flag is 1 just in the row that
    // queues the module image.
    EXPECT_EQ(w.m_bNextSequence, c.next == RM5200_ROM_TYPE ? 1 : 0);
  }
}

// A worker holding a package of images (entries in order) with their headers read.
struct PackageFixture {
  EngineHarness h;
  // Declared after `h` because members are initialised in order of declaration and this reference
  // needs the worker to exist.
  CUpgradeWorker& w = *h.worker;
  // The fixture's own copies, in entry order: the position here becomes the index in
  // m_pcZipBinaryFile and m_imageEntries.
  std::vector<pack::Bytes> images;

  // `rom` is 'A' for a stack image and 'B' for a bootloader in the calls below. The size of 1000
  // is what the tests later expect in the "file size" log line.
  void AddImage(char kind, char rom, const std::string& bspVersion, const std::string& version = "CorvaDock_V1.2") {
    pack::ImageSpec spec;
    spec.bsp = pack::BspText(kind, rom, bspVersion);
    spec.version = version;
    spec.size = 1000;
    images.push_back(pack::MakeImage(spec));
  }
  // Copies the images into buffers made with new[] and hands them to the worker, counting each in
  // m_nAllocCount so that Disconnect can be checked for bringing the count back to 0. The stack
  // then becomes the current image. An ASSERT that fails in here ends Load but not the test that
  // called it.
  void Load() {
    for (size_t i = 0; i < images.size(); ++i) {
      w.m_pcZipBinaryFile[i] = new uint8_t[images[i].size()];
      std::memcpy(w.m_pcZipBinaryFile[i], images[i].data(), images[i].size());
      w.m_imageEntries[i].loaded = 1;
      w.m_imageEntries[i].size = images[i].size();
      ++w.m_nAllocCount;
    }
    w.m_nImageCount = static_cast<int>(images.size());
    ASSERT_TRUE(w.find_rom_images(&w.m_nAppIndex, &w.m_nBootIndex, &w.m_nRm5200Index));
    w.m_bFromPackage = 1;
    // The current image is a pointer into the package buffers, not a copy, so it stays valid no
    // longer than those buffers do.
    w.m_pcBinaryFile = w.m_pcZipBinaryFile[w.m_nAppIndex];
    w.m_nImageSize = w.m_imageEntries[w.m_nAppIndex].size;
    ASSERT_TRUE(w.ChkBinaryImage());
  }
  // Parses a device reply. In "S6RACRVDOCK V3" the platform is S, the hardware 6, the boot kind R
  // and the bootloader version 3. A second call replaces what the first one set, and the tests use
  // that to change the device.
  void Device(const std::string& bsp) { w.parse_bsp_ver2(bsp + "\r\n"); }
};

struct BspCase {
  const char* name;
  char imageKind;
  int imageBoot;
  std::vector<std::pair<char, int>> bootloaders;  // kind and version of the package's bootloaders
  std::string device;
  bool emergency;
  bool result;
  // The whole list in order, not just the last id: when no bootloader fits,
  // IDS_BOOT_UPGRADE_REQUIRED is expected twice.
  std::vector<int> messages;
  int current;  // the ROM type to be written first
  // Entry 0 is the stack, so the package's bootloaders count from 1.
  int bootEntry;  // the entry made current, -1 when the stack stays
};

// A stack that needs bootloader 4 takes the first one in the package that is new enough: from 2, 5
// and 6 it picks 5 at entry 2, neither the newest nor an exact match. A mode change ignores the
// version order, so bootloader 1 goes onto a device at 9. Having the same kind on both sides is
// not enough, as N on N and C on C show.
TEST(BspCheck, KindsAndBootloaderVersions) {
  const BspCase cases[] = {
      {"same kind and version", 'R', 3, {}, "S6RACRVDOCK V3", false, true, {}, APP_ROM_TYPE, -1},
      {"newer bootloader in the package", 'R', 4, {{'R', 4}}, "S6RACRVDOCK V3", false, true, {}, BOOT_ROM_TYPE, 1},
      {"newer, no bootloader", 'R', 4, {}, "S6RACRVDOCK V3", false, false,
       {IDS_BOOT_UPGRADE_REQUIRED, IDS_BOOT_UPGRADE_REQUIRED}, APP_ROM_TYPE, -1},
      {"newer, bootloader too old", 'R', 4, {{'R', 2}}, "S6RACRVDOCK V3", false, false,
       {IDS_BOOT_UPGRADE_REQUIRED, IDS_BOOT_UPGRADE_REQUIRED}, APP_ROM_TYPE, -1},
      {"the first suitable bootloader", 'R', 4, {{'R', 2}, {'R', 5}, {'R', 6}}, "S6RACRVDOCK V3", false, true, {},
       BOOT_ROM_TYPE, 2},
      {"device bootloader newer", 'R', 4, {}, "S6RACRVDOCK V5", false, false, {IDS_BSP_DOWNGRADE}, APP_ROM_TYPE, -1},
      {"mode change inserts whatever version", 'R', 1, {{'R', 1}}, "S6NACRVDOCK V9", false, true, {}, BOOT_ROM_TYPE, 1},
      {"mode change in emergency", 'R', 1, {{'R', 1}}, "S6NACRVDOCK V9", true, false, {IDS_EME_MERIDOX_NOT_ALLOWED},
       APP_ROM_TYPE, -1},
      {"N image on an R device", 'N', 3, {}, "S6RACRVDOCK V3", false, false, {IDS_NOT_COMPATIBLE_MERIDOX_3},
       APP_ROM_TYPE, -1},
      {"N image on an N device", 'N', 3, {}, "S6NACRVDOCK V3", false, false, {IDS_BOOT_KIND_MISMATCH}, APP_ROM_TYPE,
       -1},
      {"PLM kinds are refused", 'C', 3, {}, "S6CACRVDOCK V3", false, false, {IDS_BOOT_KIND_MISMATCH}, APP_ROM_TYPE, -1},
      {"platform differs", 'R', 3, {}, "T6RACRVDOCK V3", false, false, {IDS_BASE_MISMATCH}, APP_ROM_TYPE, -1},
      {"device unknown", 'R', 3, {}, "S6RCCRVDOCK V3", false, false, {IDS_TARGET_BOOT_VERSION_UNKNOWN}, APP_ROM_TYPE,
       -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PackageFixture f;
    // The stack goes in first so that it is entry 0, which `bootEntry` and the pointer checks
    // below depend on.
    f.AddImage(c.imageKind, 'A', std::to_string(c.imageBoot));
    for (const auto& [kind, version] : c.bootloaders) f.AddImage(kind, 'B', std::to_string(version), "");
    f.Load();
    // An invalid device record would be answered with IDS_TARGET_BOOT_VERSION_UNKNOWN, so this row
    // needs a valid one before the platform can be what differs.
    if (std::string(c.name) == "platform differs") f.Device("S6RACRVDOCK V3");  // valid first, then platform T
    f.Device(c.device);
    f.w.m_verInfo[VER_TARGET].emergency = c.emergency;
    // Drops what loading and parsing may have posted, so that the list compared below belongs to
    // the check alone.
    f.h.frontEnd.Clear();
    EXPECT_EQ(f.w.check_bsp_version(), c.result);
    EXPECT_EQ(f.h.frontEnd.Messages(), c.messages);
    EXPECT_EQ(f.w.m_current_rom_type, c.current);
    if (c.bootEntry >= 0) {
      // Inserting a bootloader switches the current image to it and queues the stack as the next
      // one, so the stack is still written afterwards.
      EXPECT_EQ(f.w.m_pcBinaryFile, f.w.m_pcZipBinaryFile[c.bootEntry]);
      EXPECT_EQ(f.w.m_next_rom_type, APP_ROM_TYPE);
      EXPECT_EQ(f.w.m_bNextSequence, 1);
      EXPECT_EQ(f.w.m_nTotalDataCount, 1u);
      EXPECT_TRUE(f.h.Logged("appropriate Bootloader image found\n"));
      EXPECT_TRUE(f.h.Logged("file size : 1000 byte\n"));
    } else {
      // With no bootloader inserted, the current image must still be the stack, also when the
      // check has refused.
      EXPECT_EQ(f.w.m_pcBinaryFile, f.w.m_pcZipBinaryFile[0]);
    }
    f.w.Disconnect(0);
    // Load raised the count by one for each image, and disconnecting must bring it back to 0 even
    // after a bootloader became the current image.
    EXPECT_EQ(f.w.m_nAllocCount, 0);
  }
}

// With the ROM type set to bootloader, image version 4 is accepted over 3 and refused over 5, with
// the bootloader's downgrade message and not the stack's.
TEST(BspCheck, BootloaderImagesAndTheForcedSwitch) {
  PackageFixture f;
  f.AddImage('R', 'A', "4");
  f.Load();
  f.w.m_current_rom_type = BOOT_ROM_TYPE;  // the bootloader itself is being written
  f.Device("S6RACRVDOCK V3");
  EXPECT_TRUE(f.w.check_boot_version());
  EXPECT_TRUE(f.h.Logged("Binary[BootVer]=4\tTarget[BootVer]=3\n"));
  f.Device("S6RACRVDOCK V5");
  EXPECT_FALSE(f.w.check_boot_version());
  EXPECT_EQ(f.h.frontEnd.LastMessage(), IDS_BOOT_DOWNGRADE);

  // The device is still at version 5, so it is the switch alone that lets version 4 through. It
  // needs m_bFromPackage, which Load sets, and it stops working once m_bBootDone is set, which
  // brings the refusal back.
  f.w.m_bForceBootUpgrade = 1;
  EXPECT_TRUE(f.w.check_bsp_version());
  EXPECT_TRUE(f.h.Logged("m_bForceBootUpgrade enabled\n"));
  f.w.m_bBootDone = 1;
  EXPECT_FALSE(f.w.check_bsp_version());
}

// Compares check_boot_kind over 13 by 13 letters, using its numeric results: 1 refuses, 4 is the
// same kind and 5 is a mode change. A few pairs are checked exactly, and the count of accepted
// pairs catches a cell opened or closed elsewhere in the table.
TEST(BspCheck, BootKindTable) {
  EngineHarness h;
  auto& w = *h.worker;
  const std::string kinds = "NOPQRSTUVWXYZ";
  const struct {
    char image, device;
    int result;
  } spots[] = {{'R', 'R', 4}, {'R', 'N', 5}, {'W', 'N', 5}, {'W', 'P', 1}, {'X', 'P', 5}, {'X', 'W', 1}, {'N', 'N', 1}};
  int accepted = 0;
  for (char image : kinds) {
    for (char device : kinds) {
      w.parse_bsp_ver(pack::BspText(image, 'A', "1"), &w.m_bspBinary);
      w.parse_bsp_ver2(pack::BspText(device, 'A', "1"));
      const int result = w.check_boot_kind();
      // The comparison adds 1 for any result other than a refusal, so same kind and mode change
      // count alike.
      accepted += result != 1;
      for (const auto& spot : spots) {
        if (spot.image == image && spot.device == device) {
          EXPECT_EQ(result, spot.result) << image << device;
        }
      }
    }
  }
  EXPECT_EQ(accepted, 11);  // the 15 listed cells less the four that refuse
  w.parse_bsp_ver2(pack::BspText('n', 'A', "1"));  // outside N to Z
  EXPECT_EQ(w.check_boot_kind(), 1);
}

// One run of check_bt_ver. `which` is 1 for the check before the upgrade and 2 for the one after
// it; other values are refused.
struct BtCase {
  const char* name;
  int which;
  int package[3];
  int device[3];
  bool packageValid, deviceValid;
  bool forced;
  bool result;
  std::vector<std::string> logs;  // every line logged, in order
};

// The version lines appear once both records are known; if either is unknown, the log holds just
// the lines about what is missing. With `which` at 0 or 3 the check fails without logging,
// although 2.0.11 over 2.0.9 would pass as a check before the upgrade.
TEST(ModuleVersionCheck, BeforeAndAfter) {
  const BtCase cases[] = {
      {"newer package", 1, {2, 0, 11}, {2, 0, 9}, true, true, false, true,
       {"binary bt ver [2][0][11]\n", "before bt ver [2][0][9]\n"}},
      {"older package", 1, {2, 0, 11}, {2, 1, 0}, true, true, false, false,
       {"binary bt ver [2][0][11]\n", "before bt ver [2][1][0]\n"}},
      {"same version", 1, {2, 0, 11}, {2, 0, 11}, true, true, false, false,
       {"binary bt ver [2][0][11]\n", "before bt ver [2][0][11]\n",
        "Check the same version number between RM5200 and BINARY\n Do not re-run the upgrade to the same version\n"}},
      {"same version, forced", 1, {2, 0, 11}, {2, 0, 11}, true, true, true, true,
       {"binary bt ver [2][0][11]\n", "before bt ver [2][0][11]\n"}},
      {"verified", 2, {2, 0, 11}, {2, 0, 11}, true, true, true, true,
       {"binary bt ver [2][0][11]\n", "after bt ver [2][0][11]\n", "check_bt_ver return TRUE\n"}},
      {"not verified, forced plays no part", 2, {2, 0, 11}, {2, 0, 9}, true, true, true, false,
       {"binary bt ver [2][0][11]\n", "after bt ver [2][0][9]\n", "check_bt_ver return FALSE\n"}},
      {"package unknown", 1, {0, 0, 0}, {2, 0, 9}, false, true, false, false, {"Binary BT version is unknown\n"}},
      {"both unknown after", 2, {0, 0, 0}, {0, 0, 0}, false, false, false, false,
       {"Binary BT version is unknown\n", "Target Binary BT version is unknown[AFTER]\n"}},
      {"device unknown before", 1, {2, 0, 0}, {0, 0, 0}, true, false, false, false,
       {"Target Binary BT version is unknown[BEFORE]\n"}},
      {"which 0", 0, {2, 0, 11}, {2, 0, 9}, true, true, false, false, {}},
      {"which 3", 3, {2, 0, 11}, {2, 0, 9}, true, true, false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness h;
    auto& w = *h.worker;
    // Fills one record from a row. The device numbers go to the BT_VER_AFTER slot when `which` is
    // 2 and to BT_VER_BEFORE otherwise, so the check has to read the slot that matches its
    // argument.
    auto set = [](ver_info_s& v, const int n[3], bool valid) {
      v.valid = valid;
      v.major = n[0];
      v.minor = n[1];
      v.third = n[2];
    };
    set(w.m_btVerInfo[BT_VER_BINARY], c.package, c.packageValid);
    set(w.m_btVerInfo[c.which == 2 ? BT_VER_AFTER : BT_VER_BEFORE], c.device, c.deviceValid);
    w.m_bForceBtWifiUpgrade = c.forced;
    // Empties the log so that the full list can be compared below, where a line too many fails as
    // surely as a missing one.
    h.ClearLog();
    EXPECT_EQ(w.check_bt_ver(c.which), c.result);
    EXPECT_EQ(h.logTexts, c.logs);
  }
}

}  // namespace
}  // namespace corva
