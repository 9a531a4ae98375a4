// Stack and product compatibility: whether the image's stack may replace the device's.
#include <string>

#include "strings/string_ids.h"
#include "engine/upgrade_worker.h"

namespace corva {

namespace {

// Results of the two table lookups.
constexpr int kRefuse = 1;
constexpr int kSameKind = 4;    // "HUA"
constexpr int kModeChange = 5;  // "HUAMC": the product changes mode; any version is accepted

// Edition table: row the image's origin, column the device's (from_type 0 to 3).
constexpr int kFromTypeTable[4][4] = {
    {1, 1, 1, 1},
    {1, 1, 1, 1},
    {1, 1, 4, 1},
    {1, 1, 1, 1},
};

// Product type table: row the image's type, column the device's (prd_type 0 to 14). Every cell
// refuses except the rows of the Meridox and the two voice-extension stacks.
struct ProductCell {
  prd_type image;
  prd_type device;
  int result;
};
// The table has a direction. A GLOBAL_NORMAL_TYPE image on a NORMAL_TYPE device is a mode change,
// but no row has NORMAL_TYPE as the image, so the way back is refused, and so is NORMAL_TYPE on
// itself.
constexpr ProductCell kProductCells[] = {
    {GLOBAL_NORMAL_TYPE, NORMAL_TYPE, 5},
    {GLOBAL_NORMAL_TYPE, ANDROID_NORMAL_TYPE, 5},
    {GLOBAL_NORMAL_TYPE, GLOBAL_NORMAL_TYPE, 4},
    {GLOBAL_NORMAL_TYPE, IPHONE_BT_AUDIO_ROUTE_TYPE, 5},
    {GLOBAL_NORMAL_TYPE, ANDROID_BT_AUDIO_ROUTE_TYPE, 5},
    {IPHONE_BT_AUDIO_ROUTE_TYPE, NORMAL_TYPE, 5},
    {IPHONE_BT_AUDIO_ROUTE_TYPE, GLOBAL_NORMAL_TYPE, 5},
    {IPHONE_BT_AUDIO_ROUTE_TYPE, IPHONE_BT_AUDIO_ROUTE_TYPE, 4},
    {ANDROID_BT_AUDIO_ROUTE_TYPE, ANDROID_NORMAL_TYPE, 5},
    {ANDROID_BT_AUDIO_ROUTE_TYPE, GLOBAL_NORMAL_TYPE, 5},
    {ANDROID_BT_AUDIO_ROUTE_TYPE, ANDROID_BT_AUDIO_ROUTE_TYPE, 4},
};
constexpr int kProductTypes = 15;

// The value is the index, so the names must stay in the order of the enum's values. END_FROM has a
// name of its own, hence the inclusive upper bound.
const char* FromTypeName(int32_t value) {
  static constexpr const char* kNames[] = {"UNKNOWN_FROM", "FROM_PLM", "FROM_KES", "FROM_GLOBAL", "END_FROM"};
  return value >= 0 && value <= END_FROM ? kNames[value] : "fail";
}

const char* ProductTypeName(int32_t value) {
  static constexpr const char* kNames[] = {
      "UNKNOWN_TYPE",       "NORMAL_TYPE",        "GL_TYPE",                "ANDROID_NORMAL_TYPE",
      nullptr,              "GL_IEM_TYPE",        "GL_IEM_PIN_TYPE",        "ANDROID_GL_IEM_TYPE",
      "ANDROID_GL_IEM_PIN_TYPE", "GLOBAL_NORMAL_TYPE", "GLOBAL_GL_TYPE",    "GLOBAL_GL_IEM_TYPE",
      "GLOBAL_GL_IEM_PIN_TYPE",  "IPHONE_BT_AUDIO_ROUTE_TYPE", "ANDROID_BT_AUDIO_ROUTE_TYPE", "END_TYPE"};
  // The list has an empty slot at index 4. It is turned into "fail" like a value out of range, so
  // a null pointer does not reach the %s of the log line.
  const char* name = value >= 0 && value <= END_TYPE ? kNames[value] : nullptr;
  return name ? name : "fail";
}

// The device that the tables refused, as the user is told.
struct TargetReport {
  int32_t origin;  // -1: any other origin
  int wifi;        // -1: either; 0 voice kind; 1 wifi
  int32_t type;    // -1: any product type
  const char* log;
  int message;
};
// report_target_product takes the first row that fits, so narrow rows must stand before wide ones:
// with the first two swapped, the GLOBAL_NORMAL_TYPE row would never be reached. The last row fits
// any device, so a refused device gets exactly one message.
constexpr TargetReport kTargetReports[] = {
    {FROM_KES, 1, GLOBAL_NORMAL_TYPE, "Target is KES product\n", IDS_NOT_COMPATIBLE_MERIDOX},
    {FROM_KES, 1, -1, "Target is KES product\n", IDS_TARGET_KES_WIFI},
    {FROM_KES, 0, -1, "Target is KES voice product\n", IDS_TARGET_KES_VOICE},
    {FROM_PLM, -1, -1, "Target is PLM product\n", IDS_TARGET_PLM},
    {-1, -1, -1, "Target is UNKNOWN product\n", IDS_TARGET_UNKNOWN},
};

// Puts major and minor into one number that can be compared: 2 and 15 give 20015. The order holds
// only while minor stays below 10000. The third number is left out, and check_version_number
// compares it separately on a tie.
uint32_t VersionNumber(const ver_info_s& v) {
  return static_cast<uint32_t>(v.major) * 10000u + static_cast<uint32_t>(v.minor);
}

}  // namespace

// Only image 2 on device 2 passes, with 4; the other cells hold 1. The names are logged before the
// range test, so an odd value still shows up in the log, as "fail".
int CUpgradeWorker::check_version_from_type() {
  const int32_t image = m_verInfo[VER_BINARY].from;
  const int32_t device = m_verInfo[VER_TARGET].from;
  LogInfo(kRed, "From[Binry/Target]: %s/%s", FromTypeName(image), FromTypeName(device));
  if (image < 0 || image > 3 || device < 0 || device > 3) return kRefuse;
  return kFromTypeTable[image][device];
}

// Returns 1, 4 or 5 like the origin lookup. A value above END_TYPE is refused before anything is
// logged, while a negative one is logged as "fail" and refused by the range test further down.
int CUpgradeWorker::check_version_prd_type() {
  const int32_t image = m_verInfo[VER_BINARY].prd_type;
  const int32_t device = m_verInfo[VER_TARGET].prd_type;
  if (image > END_TYPE || device > END_TYPE) return kRefuse;
  LogInfo(kRed, "Prd_type[Binry/Target]: %s/%s", ProductTypeName(image), ProductTypeName(device));
  // Only a Wi-Fi kind device may change product; a voice-kind device is always refused.
  if (!m_verInfo[VER_TARGET].wifi) return kRefuse;
  if (image < 0 || image >= kProductTypes || device < 0 || device >= kProductTypes) return kRefuse;
  for (const auto& cell : kProductCells) {
    if (cell.image == image && cell.device == device) return cell.result;
  }
  return kRefuse;
}

// Called when either table lookup refused. It describes the device alone, whatever the image is,
// and also gives the buttons back.
void CUpgradeWorker::report_target_product() {
  const ver_info_s& device = m_verInfo[VER_TARGET];
  for (const auto& row : kTargetReports) {
    if (row.origin != -1 && row.origin != device.from) continue;
    if (row.wifi != -1 && row.wifi != (device.wifi ? 1 : 0)) continue;
    if (row.type != -1 && row.type != device.prd_type) continue;
    WriteLog(row.log, kRed, LOG_KIND_INFO);
    PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, row.message);
    return;
  }
}

// Must run after the two table lookups, because they decide m_bModeChange and a mode change skips
// the comparison. Otherwise major and minor decide first, and the third number only when those are
// equal.
bool CUpgradeWorker::check_version_number() {
  if (m_bModeChange) {
    WriteLog("Mode change is ongoing.. version check has been ignored\n", kBlack, LOG_KIND_INFO);
    return true;
  }
  const ver_info_s& image = m_verInfo[VER_BINARY];
  const ver_info_s& device = m_verInfo[VER_TARGET];
  const uint32_t b = VersionNumber(image);
  const uint32_t t = VersionNumber(device);
  auto refuseDowngrade = [this] {
    PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, IDS_DOWNGRADE_NOT_ALLOWED);
    WriteLog("S/W version is lower than Binary version. Downgrade is not allowed\n", kBlack, LOG_KIND_INFO);
    return false;
  };
  if (b < t) return refuseDowngrade();
  if (b > 10000 && t < 10001 && !device.wifi) {
    PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, IDS_TP4_HW_REQUIRED);
    WriteLog("TP3 image detected, current binary is TP4 H/W reqiured", kRed, LOG_KIND_INFO);
    return false;
  }
  if (b != t) return true;
  // Reached only with equal major and minor. For a device at 1.5.2, image 1.5.3 passes, 1.5.1 is
  // refused as a downgrade, and 1.5.2 leads to the question below.
  const uint32_t imageThird = static_cast<uint32_t>(image.third);
  const uint32_t deviceThird = static_cast<uint32_t>(device.third);
  if (imageThird == deviceThird) {
    // An identify-only run does not ask: it reports the stack as up to date.
    if (!m_bSameVersionChecked &&
        (m_bIdentifyOnly || services_.frontEnd.Confirm("", IDS_SAME_VERSION_QUESTION) != IDYES)) {
      // No message is posted for this refusal; the id kept here is what records the reason. Any
      // answer other than IDYES counts as a no.
      m_nRefusalId = IDS_SAME_VERSION_QUESTION;
      WriteLog("동일 버전 사용자가 업그레이드 안하도록 요구", kRed, LOG_KIND_INFO);
      return false;
    }
    // Also logged when m_bSameVersionChecked was set and the question was skipped.
    WriteLog("동일 버전, 사용자가 업그레이드 계속 요구", kRed, LOG_KIND_INFO);
    return true;
  }
  if (imageThird > deviceThird) return true;
  return refuseDowngrade();
}

// Settles the cases that cannot be compared first, namely unknown versions and emergency mode, and
// then goes through origin, product type and version number. Besides the result it leaves
// m_bModeChange, m_next_rom_type, m_bNextSequence and m_bBtQueryAllowed for other code, so the
// order of the steps matters.
bool CUpgradeWorker::check_stack_version() {
  if (IdentifyWithoutImage()) {
    // Nothing to compare; a Meridox is still asked for its module's version.
    m_bBtQueryAllowed = m_verInfo[VER_TARGET].wifi ? 1 : 0;
    return true;
  }
  const ver_info_s& image = m_verInfo[VER_BINARY];
  const ver_info_s& device = m_verInfo[VER_TARGET];
  if (!image.valid || !device.valid) {
    if (!image.valid && !device.valid) {
      PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, IDS_BOTH_VERSION_UNKNOWN);
      WriteLog("CorvaDock stack version and Binary stack version is unknown. Can't Upgrade\n", kBlack, LOG_KIND_INFO);
      return false;
    }
    if (!device.valid) {
      PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, IDS_TARGET_VERSION_UNKNOWN);
      WriteLog("CorvaDock stack version is unknown. Can't Upgrade. contact ULVO\n", kBlack, LOG_KIND_INFO);
      return false;
    }
    // Only the image's version is unknown here. For an application image that is an error, since
    // there is nothing to hold against the device's version.
    if (m_current_rom_type == APP_ROM_TYPE) {
      PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, IDS_BINARY_VERSION_UNKNOWN);
      WriteLog("Binary stack version is unknown. Can't Upgrade. Check Binary image\n", kBlack, LOG_KIND_INFO);
      return false;
    }
    // A bootloader or module image carries no stack version.
    if (device.emergency) {
      PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, IDS_EME_BOOT_UPGRADE_NOW_ALLOW);
      WriteLog("WM_USER_BTN_CTRL BTN_ENABLE IDS_EME_BOOT_UPGRADE_NOW_ALLOW occur\n", kRed, LOG_KIND_INFO);
      return false;
    }
    return true;
  }
  // Returns before the tables and the version comparison, so in emergency mode an older stack or
  // another product type is not refused here. The device's version record is valid at this point.
  if (device.emergency) {
    WriteLog("CorvaDock EMERGENCY boot mode\n", kBlack, LOG_KIND_INFO);
    // The module follows this image, except on a voice-kind ('V') bootloader.
    if (m_bspTarget.boot_kind != 'V') {
      m_next_rom_type = RM5200_ROM_TYPE;
      m_bNextSequence = 1;
    }
    return true;
  }
  // Origin comes before product type. A refused origin is reported once and the product lookup
  // does not run.
  switch (check_version_from_type()) {
    case kSameKind:
      WriteLog("check_version_from_type HUA\n", kRed, LOG_KIND_INFO);
      break;
    case kModeChange:
      WriteLog("check_version_from_type HUAMC\n", kRed, LOG_KIND_INFO);
      m_bModeChange = 1;
      break;
    default:
      report_target_product();
      return false;
  }
  switch (check_version_prd_type()) {
    case kSameKind:
      WriteLog("check_version_prd_type HUA\n", kRed, LOG_KIND_INFO);
      break;
    case kModeChange:
      WriteLog("check_version_prd_type HUAMC\n", kRed, LOG_KIND_INFO);
      // Set before check_version_number is called, which then accepts any version, even an older
      // one. Nothing in this function clears the flag again.
      m_bModeChange = 1;
      break;
    default:
      report_target_product();
      return false;
  }
  if (check_version_number()) return true;
  WriteLog("check_version_number false\n", kRed, LOG_KIND_INFO);
  return m_bModeChange != 0;
}

}  // namespace corva
