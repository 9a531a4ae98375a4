// The compatibility rules as functions over the records, without a worker: the edition, product
// and boot kind tables, the version orders, what unknown records decide, and the module rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compat/bsp_rules.h"
#include "compat/module_rules.h"
#include "compat/stack_rules.h"
#include "firmware/rom_types.h"
#include "strings/string_ids.h"

namespace corva {
namespace {

// Checks the compatibility rule functions by calling them directly on hand-built records. Small
// builders fill the stack and BSP records, tables of cases pair them with an expected decision,
// message id and log text, and a loop feeds one row after another to the rule under test. The
// tests go from single tables (edition, product, boot kind) to the rules that weigh several
// inputs: unknown records, emergency, forcing, and whether a bootloader or module image has a part
// in the upgrade. Each rule gets what it needs as arguments, so a case can be read and changed
// without regard to the rows around it.
ver_info_s Version(bool valid, int major, int minor, int third) {
  ver_info_s v;
  v.valid = valid;
  v.major = major;
  v.minor = minor;
  v.third = third;
  return v;
}

// Builds a device record that is always valid and carries identity but no version: major, minor
// and third keep their defaults. It suits the rules that look at edition, product, wifi and
// emergency, not the version comparison.
ver_info_s Device(int from, int type, bool wifi, bool emergency = false) {
  ver_info_s v;
  v.valid = true;
  v.from = from;
  v.prd_type = type;
  v.wifi = wifi;
  v.emergency = emergency;
  return v;
}

// The first three numbers take character codes such as 'S', '6' and 'R'. `bootVersion` defaults to
// 1, so two records built without it have equal bootloader versions and a case about kinds does
// not bring in a version difference.
bsp_info_s Bsp(bool valid, int platform, int hardware, int kind, int bootVersion = 1) {
  bsp_info_s b;
  b.valid = valid;
  b.platform = platform;
  b.hardware = hardware;
  b.boot_kind = kind;
  b.boot_version = bootVersion;
  return b;
}

// Turns a log pointer into a string so that EXPECT_EQ compares characters and not addresses. The
// null test is needed because building a std::string from a null pointer is undefined; null and an
// empty text come out equal.
std::string Text(const char* log) { return log ? log : ""; }

constexpr CompatCell kRefuse = CompatCell::Refuse;
constexpr CompatCell kSame = CompatCell::SameKind;
// A mode change is an acceptance too, but not the same one as kSame: the worker's checks then take
// an image of any version, so the tables must tell the two apart.
constexpr CompatCell kMode = CompatCell::ModeChange;

// Equality is not enough to pass: FROM_PLM on FROM_PLM and UNKNOWN_FROM on UNKNOWN_FROM are
// refused, and FROM_KES on FROM_KES is the one accepted pair. END_FROM and the negative numbers
// lie outside the real editions and must be answered with a refusal, whichever side they are on.
TEST(CompatRules, EditionTableAcceptsOnlyTheMakersOwnOnBothSides) {
  const struct {
    int32_t image, device;
    CompatCell result;
  } cases[] = {
      {FROM_KES, FROM_KES, kSame},       {FROM_KES, FROM_PLM, kRefuse},  {FROM_PLM, FROM_KES, kRefuse},
      {FROM_PLM, FROM_PLM, kRefuse},     {FROM_GLOBAL, FROM_KES, kRefuse}, {UNKNOWN_FROM, UNKNOWN_FROM, kRefuse},
      {FROM_KES, FROM_GLOBAL, kRefuse},  {END_FROM, FROM_KES, kRefuse},  {FROM_KES, END_FROM, kRefuse},
      {-1, FROM_KES, kRefuse},           {FROM_KES, -7, kRefuse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.image) + "/" + std::to_string(c.device));
    EXPECT_EQ(EditionRule(c.image, c.device), c.result);
  }
}

// Rows give the image first and the device second. The same product on both sides does not
// guarantee acceptance: GLOBAL_NORMAL_TYPE on itself gives kSame, while NORMAL_TYPE on itself is
// refused.
TEST(CompatRules, ProductTableAndItsNames) {
  const struct {
    int32_t image, device;
    bool wifi;
    CompatCell result;
    // Whether the pair can be named in the log, which is separate from acceptance: NORMAL_TYPE on
    // NORMAL_TYPE is refused and still named. The limit is an upper one, so -1 counts as named
    // here although looking up its name gives "fail".
    bool named;
  } cases[] = {
      {GLOBAL_NORMAL_TYPE, GLOBAL_NORMAL_TYPE, true, kSame, true},
      {GLOBAL_NORMAL_TYPE, NORMAL_TYPE, true, kMode, true},
      {GLOBAL_NORMAL_TYPE, ANDROID_NORMAL_TYPE, true, kMode, true},
      {GLOBAL_NORMAL_TYPE, IPHONE_BT_AUDIO_ROUTE_TYPE, true, kMode, true},
      {GLOBAL_NORMAL_TYPE, ANDROID_BT_AUDIO_ROUTE_TYPE, true, kMode, true},
      {GLOBAL_NORMAL_TYPE, GL_TYPE, true, kRefuse, true},
      {IPHONE_BT_AUDIO_ROUTE_TYPE, IPHONE_BT_AUDIO_ROUTE_TYPE, true, kSame, true},
      {IPHONE_BT_AUDIO_ROUTE_TYPE, GLOBAL_NORMAL_TYPE, true, kMode, true},
      {IPHONE_BT_AUDIO_ROUTE_TYPE, ANDROID_NORMAL_TYPE, true, kRefuse, true},
      {ANDROID_BT_AUDIO_ROUTE_TYPE, ANDROID_NORMAL_TYPE, true, kMode, true},
      {ANDROID_BT_AUDIO_ROUTE_TYPE, NORMAL_TYPE, true, kRefuse, true},
      {NORMAL_TYPE, NORMAL_TYPE, true, kRefuse, true},
      // A voice-kind device never changes product, even on a cell that allows it.
      {GLOBAL_NORMAL_TYPE, GLOBAL_NORMAL_TYPE, false, kRefuse, true},
      {GLOBAL_NORMAL_TYPE, NORMAL_TYPE, false, kRefuse, true},
      // Out of the table: not named in the log above END_TYPE; refused either way.
      {END_TYPE, GLOBAL_NORMAL_TYPE, true, kRefuse, true},
      {GLOBAL_NORMAL_TYPE, END_TYPE + 1, true, kRefuse, false},
      {99, NORMAL_TYPE, true, kRefuse, false},
      {-1, NORMAL_TYPE, true, kRefuse, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.image) + "/" + std::to_string(c.device) + (c.wifi ? " wifi" : " voice"));
    EXPECT_EQ(ProductTypeRule(c.image, c.device, c.wifi), c.result);
    EXPECT_EQ(ProductTypesNamed(c.image, c.device), c.named);
  }
  // One number is looked up in both name tables, which differ in length and have gaps: 4 is
  // END_FROM as an edition but has no product name, and 5 is the reverse. A number without a name,
  // negative ones included, must give the text "fail" and not a null pointer.
  const struct {
    int32_t value;
    const char* from;
    const char* type;
  } names[] = {
      {0, "UNKNOWN_FROM", "UNKNOWN_TYPE"}, {2, "FROM_KES", "GL_TYPE"},  {3, "FROM_GLOBAL", "ANDROID_NORMAL_TYPE"},
      {4, "END_FROM", "fail"},             {5, "fail", "GL_IEM_TYPE"}, {9, "fail", "GLOBAL_NORMAL_TYPE"},
      {15, "fail", "END_TYPE"},            {16, "fail", "fail"},       {-1, "fail", "fail"},
  };
  for (const auto& n : names) {
    SCOPED_TRACE(n.value);
    EXPECT_STREQ(FromTypeName(n.value), n.from);
    EXPECT_STREQ(ProductTypeName(n.value), n.type);
  }
}

// The reason is derived from the device record alone. The edition decides first. Within FROM_KES a
// false wifi flag gives the voice message, and otherwise the product separates GLOBAL_NORMAL_TYPE
// from NORMAL_TYPE. For FROM_PLM the wifi flag changes nothing, and the other editions tested get
// the unknown message.
TEST(CompatRules, TheRefusedDeviceIsNamedByItsEditionKindAndProduct) {
  const struct {
    ver_info_s device;
    int message;
    const char* log;
  } cases[] = {
      {Device(FROM_KES, GLOBAL_NORMAL_TYPE, true), IDS_NOT_COMPATIBLE_MERIDOX, "Target is KES product\n"},
      {Device(FROM_KES, NORMAL_TYPE, true), IDS_TARGET_KES_WIFI, "Target is KES product\n"},
      {Device(FROM_KES, GLOBAL_NORMAL_TYPE, false), IDS_TARGET_KES_VOICE, "Target is KES voice product\n"},
      {Device(FROM_PLM, NORMAL_TYPE, true), IDS_TARGET_PLM, "Target is PLM product\n"},
      {Device(FROM_PLM, NORMAL_TYPE, false), IDS_TARGET_PLM, "Target is PLM product\n"},
      {Device(FROM_GLOBAL, GLOBAL_NORMAL_TYPE, true), IDS_TARGET_UNKNOWN, "Target is UNKNOWN product\n"},
      {Device(UNKNOWN_FROM, NORMAL_TYPE, false), IDS_TARGET_UNKNOWN, "Target is UNKNOWN product\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    const CompatNote note = TargetProductRefusal(c.device);
    // The two KES wifi rows log the same text, so the message id is what tells them apart.
    EXPECT_EQ(note.messageId, c.message);
    EXPECT_EQ(Text(note.log), c.log);
    EXPECT_TRUE(note.alert);
  }
}

// Major decides before minor and minor before third, so 2.0.0 is newer than 1.99.99. Numbers
// compare as unsigned: -1 becomes the largest value and is newer than 5. The hardware answer needs
// a device without wifi at 1.0 and an image beyond 1.0; with the device at 1.1, with wifi, or with
// the image still at 1.0, the ordinary order applies.
TEST(CompatRules, StackVersionOrder) {
  using O = StackVersionOrder;
  const struct {
    const char* name;
    ver_info_s image, device;
    bool deviceWifi;
    O order;
    int message;
  } cases[] = {
      {"newer minor", Version(true, 1, 2, 0), Version(true, 1, 1, 9), true, O::Newer, 0},
      {"newer major", Version(true, 2, 0, 0), Version(true, 1, 99, 99), true, O::Newer, 0},
      {"older minor", Version(true, 1, 1, 0), Version(true, 1, 2, 0), true, O::Downgrade, IDS_DOWNGRADE_NOT_ALLOWED},
      {"older third", Version(true, 1, 2, 3), Version(true, 1, 2, 7), true, O::Downgrade, IDS_DOWNGRADE_NOT_ALLOWED},
      {"newer third", Version(true, 1, 2, 8), Version(true, 1, 2, 7), true, O::Newer, 0},
      {"same", Version(true, 1, 2, 3), Version(true, 1, 2, 3), true, O::Same, 0},
      {"negative compares unsigned", Version(true, -1, 0, 0), Version(true, 5, 0, 0), true, O::Newer, 0},
      {"negative third compares unsigned", Version(true, 1, 0, -1), Version(true, 1, 0, 4), true, O::Newer, 0},
      {"voice device at 1.0", Version(true, 2, 0, 0), Version(true, 1, 0, 0), false, O::Tp4HardwareRequired,
       IDS_TP4_HW_REQUIRED},
      {"voice device at 1.1", Version(true, 2, 0, 0), Version(true, 1, 1, 0), false, O::Newer, 0},
      {"wifi device at 1.0", Version(true, 2, 0, 0), Version(true, 1, 0, 0), true, O::Newer, 0},
      {"voice device, image at 1.0", Version(true, 1, 0, 5), Version(true, 1, 0, 0), false, O::Newer, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Version() leaves the wifi flag at its default and the row is const, so the flag from the
    // table goes onto a copy.
    ver_info_s device = c.device;
    device.wifi = c.deviceWifi;
    const O order = CompareStackVersions(c.image, device);
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(StackVersionRefusal(order).messageId, c.message);
    // A refusal has both an id and a log text, and the other orders have neither, so a half-filled
    // note fails here.
    EXPECT_EQ(StackVersionRefusal(order).log != nullptr, c.message != 0);
  }
  EXPECT_EQ(Text(StackVersionRefusal(O::Tp4HardwareRequired).log),
            "TP3 image detected, current binary is TP4 H/W reqiured");
  // Both orders are refusals with a message, but the hardware one raises the alert and a plain
  // downgrade does not.
  EXPECT_TRUE(StackVersionRefusal(O::Tp4HardwareRequired).alert);
  EXPECT_FALSE(StackVersionRefusal(O::Downgrade).alert);
}

// A missing image version stops a stack image but not a bootloader image, so the rule needs the
// ROM type as well as the records. An emergency device turns this round: the bootloader is
// refused, and a known stack is accepted at once without the CompareTables step, which means that
// edition, product and version are not compared.
TEST(CompatRules, UnknownStackRecordsAndEmergencyDecideBeforeTheTables) {
  using Step = StackRecordsStep;
  ver_info_s emergency = Device(FROM_KES, GLOBAL_NORMAL_TYPE, true, true);
  ver_info_s known = Device(FROM_KES, GLOBAL_NORMAL_TYPE, true);
  // No field is set: the cases count on `valid` starting out false.
  ver_info_s unknown;
  const struct {
    const char* name;
    ver_info_s image, device;
    int32_t rom;
    char bootKind;
    Step step;
    int message;
    // True when the module image is to be written after the stack. In these rows it takes an
    // emergency device and a boot kind other than V: W sets it, V does not.
    bool moduleFollows;
    const char* log;
  } cases[] = {
      {"neither known", unknown, unknown, APP_ROM_TYPE, 'N', Step::Refuse, IDS_BOTH_VERSION_UNKNOWN, false,
       "CorvaDock stack version and Binary stack version is unknown. Can't Upgrade\n"},
      {"device unknown", known, unknown, APP_ROM_TYPE, 'N', Step::Refuse, IDS_TARGET_VERSION_UNKNOWN, false,
       "CorvaDock stack version is unknown. Can't Upgrade. contact ULVO\n"},
      {"stack image unknown", unknown, known, APP_ROM_TYPE, 'N', Step::Refuse, IDS_BINARY_VERSION_UNKNOWN, false,
       "Binary stack version is unknown. Can't Upgrade. Check Binary image\n"},
      {"bootloader image", unknown, known, BOOT_ROM_TYPE, 'N', Step::Accept, 0, false, nullptr},
      {"bootloader image, EMERGENCY dock", unknown, emergency, BOOT_ROM_TYPE, 'N', Step::Refuse,
       IDS_EME_BOOT_UPGRADE_NOW_ALLOW, false, "WM_USER_BTN_CTRL BTN_ENABLE IDS_EME_BOOT_UPGRADE_NOW_ALLOW occur\n"},
      {"stack on an EMERGENCY dock", known, emergency, APP_ROM_TYPE, 'W', Step::Accept, 0, true,
       "CorvaDock EMERGENCY boot mode\n"},
      {"stack on an EMERGENCY voice-kind dock", known, emergency, APP_ROM_TYPE, 'V', Step::Accept, 0, false,
       "CorvaDock EMERGENCY boot mode\n"},
      {"both known", known, known, APP_ROM_TYPE, 'N', Step::CompareTables, 0, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StackRecordsDecision d = StackRecordsRule(c.image, c.device, c.rom, c.bootKind);
    EXPECT_EQ(d.step, c.step);
    EXPECT_EQ(d.note.messageId, c.message);
    EXPECT_EQ(d.moduleFollows, c.moduleFollows);
    EXPECT_EQ(Text(d.note.log), Text(c.log));
  }
}

// The characters 'A' to 'z' give 58 by 58 pairs, 3364 in all. They include lower case and the
// punctuation between the two alphabets, so letters outside the maker's kinds are shown to refuse
// as well. The pairs have a direction: W on N is a mode change, N on W is refused.
TEST(CompatRules, BootKindTableOverEveryPairOfTheMakersKinds) {
  // Every cell refuses except these.
  const struct {
    char image, device;
    CompatCell result;
  } open[] = {
      {'R', 'N', kMode}, {'R', 'P', kMode}, {'R', 'R', kSame}, {'R', 'W', kMode}, {'R', 'X', kMode},
      {'W', 'N', kMode}, {'W', 'R', kMode}, {'W', 'W', kSame}, {'X', 'P', kMode}, {'X', 'R', kMode},
      {'X', 'X', kSame},
  };
  for (char image = 'A'; image <= 'z'; ++image) {
    for (char device = 'A'; device <= 'z'; ++device) {
      // Refusal is the starting value, so a cell newly opened in the rule fails here until it is
      // added to `open`.
      CompatCell expected = kRefuse;
      for (const auto& cell : open) {
        if (cell.image == image && cell.device == device) expected = cell.result;
      }
      // The extra parentheses are needed: without them the preprocessor takes the commas inside
      // the braces as separators between macro arguments.
      SCOPED_TRACE((std::string{image, '/', device}));
      EXPECT_EQ(BootKindRule(Bsp(true, 'S', '6', image), Bsp(true, 'S', '6', device)), expected);
    }
  }
  // R on R is an accepted pair, so these two refusals come from the invalid record alone.
  EXPECT_EQ(BootKindRule(Bsp(false, 'S', '6', 'R'), Bsp(true, 'S', '6', 'R')), kRefuse);
  EXPECT_EQ(BootKindRule(Bsp(true, 'S', '6', 'R'), Bsp(false, 'S', '6', 'R')), kRefuse);

  // W on R is a mode change in the table above and still gets an id: the function words a mismatch
  // for two valid records without regard to whether the pair was refused. An invalid record on
  // either side gives 0, no message.
  EXPECT_EQ(BootKindMismatchMessage(Bsp(true, 'S', '6', 'W'), Bsp(true, 'S', '6', 'R')), IDS_NOT_COMPATIBLE_MERIDOX_3);
  EXPECT_EQ(BootKindMismatchMessage(Bsp(true, 'S', '6', 'X'), Bsp(true, 'S', '6', 'W')), IDS_BOOT_KIND_MISMATCH);
  EXPECT_EQ(BootKindMismatchMessage(Bsp(false, 'S', '6', 'X'), Bsp(true, 'S', '6', 'R')), 0);
  EXPECT_EQ(BootKindMismatchMessage(Bsp(true, 'S', '6', 'X'), Bsp(false, 'S', '6', 'R')), 0);
}

// For a newer image the ROM type decides: a bootloader image is accepted, while a stack image at 4
// over a device at 3 needs a bootloader written first. Once one has been written, the same numbers
// refuse, so the rule does not ask for it a second time. For an older image the ROM type changes
// only the message.
TEST(CompatRules, BootloaderVersionOrder) {
  using Step = BootVersionStep;
  const struct {
    const char* name;
    int image, device;
    int32_t rom;
    bool bootloaderWritten;
    Step step;
    int message;
  } cases[] = {
      {"equal", 4, 4, APP_ROM_TYPE, false, Step::Same, 0},
      {"newer bootloader image", 4, 3, BOOT_ROM_TYPE, false, Step::Accept, 0},
      {"stack needs a newer bootloader", 4, 3, APP_ROM_TYPE, false, Step::InsertBootloader, IDS_BOOT_UPGRADE_REQUIRED},
      {"bootloader written already", 4, 3, APP_ROM_TYPE, true, Step::Refuse, IDS_BOOT_UPGRADE_REQUIRED},
      {"older bootloader image", 3, 4, BOOT_ROM_TYPE, false, Step::Refuse, IDS_BOOT_DOWNGRADE},
      {"stack with an older bootloader", 3, 4, APP_ROM_TYPE, false, Step::Refuse, IDS_BSP_DOWNGRADE},
      {"negative compares unsigned", -1, 4, BOOT_ROM_TYPE, false, Step::Accept, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BootVersionDecision d =
        BootVersionRule(Bsp(true, 'S', '6', 'W', c.image), Bsp(true, 'S', '6', 'W', c.device), c.rom, c.bootloaderWritten);
    EXPECT_EQ(d.step, c.step);
    // InsertBootloader carries a message although it is not a refusal, so a non-zero id alone does
    // not mean that the image was turned down.
    EXPECT_EQ(d.note.messageId, c.message);
    EXPECT_EQ(d.note.log != nullptr, c.message != 0);
  }
}

// Forcing takes effect when the switch is on, the image comes from a package and no bootloader has
// been written yet. It is decided before the image record is judged: the forced row has an invalid
// image and is accepted all the same.
TEST(CompatRules, BspCheckOfPlatformHardwareAndKind) {
  const bsp_info_s meridox = Bsp(true, 'S', '6', 'R');
  BspFlags none;
  BspFlags forced;
  // The other forced variants copy this one and change a single flag, so a different result can be
  // traced to that flag.
  forced.forceBootloader = true;
  forced.fromPackage = true;
  BspFlags forcedPlain = forced;
  forcedPlain.fromPackage = false;
  BspFlags forcedDone = forced;
  forcedDone.bootloaderWritten = true;
  BspFlags emergency;
  emergency.deviceEmergency = true;
  const struct {
    const char* name;
    bsp_info_s image, device;
    BspFlags flags;
    BspStep step;
    // Stays 0 for KindMismatch; BootKindMismatchMessage words that reason from the two records.
    int message;
    const char* log;
  } cases[] = {
      {"same kind", meridox, meridox, none, BspStep::CompareBootVersions, 0, nullptr},
      {"forced bootloader", Bsp(false, 0, '0', 0), meridox, forced, BspStep::Accept, 0, "m_bForceBootUpgrade enabled\n"},
      {"forced, plain image", meridox, meridox, forcedPlain, BspStep::CompareBootVersions, 0, nullptr},
      {"forced, bootloader written", meridox, meridox, forcedDone, BspStep::CompareBootVersions, 0, nullptr},
      {"platform", meridox, Bsp(true, 'T', '6', 'R'), none, BspStep::Refuse, IDS_BASE_MISMATCH,
       "CorvaDock Base Miss match, check BINARY\n"},
      {"hardware", meridox, Bsp(true, 'S', '5', 'R'), none, BspStep::Refuse, IDS_STANDARD_MISMATCH,
       "CorvaDock standard information Miss match, check BINARY\n"},
      {"mode change", meridox, Bsp(true, 'S', '6', 'W'), none, BspStep::InsertBootloader, 0, nullptr},
      {"mode change, EMERGENCY dock", meridox, Bsp(true, 'S', '6', 'W'), emergency, BspStep::Refuse,
       IDS_EME_MERIDOX_NOT_ALLOWED, nullptr},
      {"kinds refused", Bsp(true, 'S', '6', 'X'), Bsp(true, 'S', '6', 'W'), none, BspStep::KindMismatch, 0, nullptr},
      {"both unknown", Bsp(false, 0, '0', 0), Bsp(false, 0, '0', 0), none, BspStep::Refuse,
       IDS_BOTH_BOOT_VERSION_UNKNOWN, "CorvaDock Bootloader version and Binary Bootloader version is unknown. Can't Upgrade\n"},
      {"image unknown", Bsp(false, 0, '0', 0), meridox, none, BspStep::Refuse, IDS_BINARY_BOOT_VERSION_UNKNOWN,
       "Binary Bootloader version is unknown. Can't Upgrade. Check Binary image\n"},
      {"device unknown", meridox, Bsp(false, 0, '0', 0), none, BspStep::Refuse, IDS_TARGET_BOOT_VERSION_UNKNOWN,
       "CorvaDock Bootloader version is unknown. Can't Upgrade. Reboot and reconnect CorvaDock and try again\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BspDecision d = BspRule(c.image, c.device, c.flags);
    EXPECT_EQ(d.step, c.step);
    EXPECT_EQ(d.note.messageId, c.message);
    EXPECT_EQ(Text(d.note.log), Text(c.log));
  }
}

// The query needs three things: a pair the table allows, a module image in the package and a wifi
// device. `pairAllows` reports the first by itself, so it stays true in the rows that fail on one
// of the others. This is not the boot kind table: Y on Y is allowed here and refused there.
TEST(CompatRules, ModuleQueryByProductPair) {
  const struct {
    const char* name;
    bsp_info_s image, device;
    bool hasModule, wifi;
    bool pairAllows, allowed;
    // Set when a kind is not one of the maker's letters, as with 'C' in the image or '3' in the
    // device. A pair refused by the table itself, such as V on V, gets neither log.
    const char* kindLog;
    // Present whenever the pair is allowed, whichever way the query is then decided, and null when
    // the pair is refused.
    const char* queryLog;
  } cases[] = {
      {"Meridox on Meridox", Bsp(true, 'S', '6', 'R'), Bsp(true, 'S', '6', 'R'), true, true, true, true, nullptr,
       "Enable BT version query"},
      {"Meridox on a W dock", Bsp(true, 'S', '6', 'R'), Bsp(true, 'S', '6', 'W'), true, true, true, true, nullptr,
       "Enable BT version query"},
      {"Y on Y", Bsp(true, 'S', '6', 'Y'), Bsp(true, 'S', '6', 'Y'), true, true, true, true, nullptr,
       "Enable BT version query"},
      {"R on Y refused", Bsp(true, 'S', '6', 'R'), Bsp(true, 'S', '6', 'Y'), true, true, false, false, nullptr,
       nullptr},
      {"W on X refused", Bsp(true, 'S', '6', 'W'), Bsp(true, 'S', '6', 'X'), true, true, false, false, nullptr,
       nullptr},
      {"V row refuses", Bsp(true, 'S', '6', 'V'), Bsp(true, 'S', '6', 'V'), true, true, false, false, nullptr,
       nullptr},
      {"no module in the package", Bsp(true, 'S', '6', 'R'), Bsp(true, 'S', '6', 'R'), false, true, true, false,
       nullptr, "No RM5200 img, no bt query"},
      {"voice-kind device", Bsp(true, 'S', '6', 'R'), Bsp(true, 'S', '6', 'R'), true, false, true, false, nullptr,
       "Disable BT version query"},
      {"image not the maker's", Bsp(true, 'S', '6', 'C'), Bsp(true, 'S', '6', 'R'), true, true, false, false,
       "BINARY is not kes", nullptr},
      {"device not the maker's", Bsp(true, 'S', '6', 'R'), Bsp(true, 'S', '6', '3'), true, true, false, false,
       "Target is not kes", nullptr},
      {"device record unknown", Bsp(true, 'S', '6', 'R'), Bsp(false, 'S', '6', 'R'), true, true, false, false, nullptr,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ModuleQueryDecision d = ModuleQueryRule(c.image, c.device, c.hasModule, c.wifi);
    EXPECT_EQ(d.pairAllows, c.pairAllows);
    EXPECT_EQ(d.allowed, c.allowed);
    EXPECT_EQ(Text(d.kindLog), Text(c.kindLog));
    EXPECT_EQ(Text(d.queryLog), Text(c.queryLog));
  }
}

// `after` changes the question. Before the upgrade the package must be newer, or `forced` must be
// set. Afterwards the two versions must be equal, and a package of 2.0.11 with the device still at
// 2.0.9 fails even when forced.
TEST(CompatRules, ModuleVersionBeforeAndAfterTheUpgrade) {
  const char* kSameLine =
      "Check the same version number between RM5200 and BINARY\n Do not re-run the upgrade to the same version\n";
  const struct {
    const char* name;
    ver_info_s package, device;
    bool after, forced;
    // Package against device, worked out without `after` or `forced`: 1 for newer, 0 for equal, -1
    // for older. For 2.1.0 against 2.0.99 it is 1.
    int order;
    bool pass;
    const char* log;
  } cases[] = {
      {"newer", Version(true, 2, 0, 11), Version(true, 2, 0, 9), false, false, 1, true, nullptr},
      {"older", Version(true, 2, 0, 9), Version(true, 2, 0, 11), false, false, -1, false, nullptr},
      {"same", Version(true, 2, 0, 11), Version(true, 2, 0, 11), false, false, 0, false, kSameLine},
      {"same, forced", Version(true, 2, 0, 11), Version(true, 2, 0, 11), false, true, 0, true, nullptr},
      {"older, forced", Version(true, 1, 0, 0), Version(true, 2, 0, 0), false, true, -1, true, nullptr},
      {"minor decides before third", Version(true, 2, 1, 0), Version(true, 2, 0, 99), false, false, 1, true, nullptr},
      {"negative compares unsigned", Version(true, -1, 0, 0), Version(true, 3, 0, 0), false, false, 1, true, nullptr},
      {"after, equal", Version(true, 2, 0, 11), Version(true, 2, 0, 11), true, false, 0, true,
       "check_bt_ver return TRUE\n"},
      {"after, other", Version(true, 2, 0, 11), Version(true, 2, 0, 9), true, false, 1, false,
       "check_bt_ver return FALSE\n"},
      {"after, other, forced", Version(true, 2, 0, 11), Version(true, 2, 0, 9), true, true, 1, false,
       "check_bt_ver return FALSE\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CompareModuleVersions(c.package, c.device), c.order);
    const ModuleVersionDecision d = ModuleVersionRule(c.package, c.device, c.after, c.forced);
    EXPECT_EQ(d.pass, c.pass);
    // Before the upgrade an older package is refused without a log line; the same version is the
    // refusal that explains itself.
    EXPECT_EQ(Text(d.log), Text(c.log));
  }
}

}  // namespace
}  // namespace corva
