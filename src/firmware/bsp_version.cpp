// The binary version strings: the BSP text of an image or of the device's "+HWVER: " reply, and
// the stack version string of an application image.
#include <string>

#include "engine/upgrade_worker.h"
#include "firmware/text_scan.h"

namespace corva {

namespace {

using text::At;

// The log lines that tell the two BSP parsers apart.
struct BspParserTexts {
  const char* classLines[6];  // FC, PLM, KES, FA, FB, FAIL
  const char* badCharacter;
  bool endsAtLineEnd;  // the device's reply also ends at CR or LF
};

constexpr BspParserTexts kImageBsp = {
    {"@@ZBinary boot = FC\n", "@@ZBinary boot = PLM\n", "@@ZBinary boot = KES\n", "@@ZBinary boot = FA\n",
     "@@ZBinary boot = FB\n", "@@ZBinary boot = FAIL\n"},
    "in parse_bsp_ver, fail parse %s\n",
    false,
};
constexpr BspParserTexts kTargetBsp = {
    {"@@Target boot = FC\n", "@@Target boot = PLM\n", "@@Target boot = KES\n", "@@Target boot = FA\n",
     "@@Target boot = FB\n", "@@Target boot = FAIL\n"},
    "in parse_bsp_ver 2, fail parse %s\n",
    true,
};

// Boot kind classes of the third character: index into classLines, 5 for none.
int BootKindClass(char c) {
  if (c >= '0' && c <= '9') return 0;
  if (c >= 'A' && c <= 'M') return 1;
  if (c >= 'N' && c <= 'Z') return 2;
  if (c >= 'a' && c <= 'm') return 3;
  if (c >= 'n' && c <= 'z') return 4;
  return 5;
}

constexpr size_t kBspVersionLimit = 64;
constexpr size_t kStackVersionLimit = 255;
constexpr std::string_view kStackTypeTag = "CORVA_DOCK_TYPE_";

struct OriginToken {
  std::string_view token;
  from_type origin;
};
constexpr OriginToken kStackOrigins[] = {{"KES_", FROM_KES}, {"PLM_", FROM_PLM}, {"GLB_", FROM_GLOBAL}};

struct KindToken {
  std::string_view token;
  bool wifi;
};
constexpr KindToken kStackKinds[] = {{"VOICE_", false}, {"WIFI_", true}};

struct VariantToken {
  std::string_view token;
  prd_type type;
};
// Tried in this order, each over its own length at the position reached; the first match wins.
constexpr VariantToken kStackVariants[] = {
    {"GPSHELPER_NORMAL", NORMAL_TYPE},
    {"NORMAL", NORMAL_TYPE},
    {"ANDROID_NORMAL", ANDROID_NORMAL_TYPE},
    {"BT_VOICE_EXTENSION", IPHONE_BT_AUDIO_ROUTE_TYPE},
    {"ANDROID_BT_VOICE_EXTENSION", ANDROID_BT_AUDIO_ROUTE_TYPE},
    {"MERIDOX", GLOBAL_NORMAL_TYPE},
};

}  // namespace

// The steps both BSP parsers share; `target` selects the device's reply form.
static bool ParseBsp(CUpgradeWorker& w, std::string_view raw, bsp_info_s* record, const BspParserTexts& texts,
                     bool target) {
  const std::string_view t = text::Cut(raw);
  text::Store(record->text, t.substr(0, 64));

  const char platform = At(t, 0);
  if (platform == 'S') {
    record->platform = 'S';
  } else if (platform == 'T') {
    record->platform = 'T';  // a T platform is known but not upgradable here; validity stays
    return false;
  } else {
    record->platform = 0;
    record->valid = false;
    return false;
  }

  const char hardware = At(t, 1);
  if (hardware == '6') {
    record->hardware = '6';
    // The port answering with the right hardware during the search is the device's.
    if (target && w.m_bPortKnown == 0 && w.m_comport_count > 0) {
      const size_t index = static_cast<size_t>(w.m_nCurConnectRetry % w.m_comport_count);
      if (index < w.m_portInfo.size()) {
        w.m_portInfo[index].found = 1;
        w.m_portInfo[index].baud_rate = w.m_nBaudRate;
      }
      w.m_nHighBaudTries = 0;
    }
  } else if ((hardware >= '1' && hardware <= '5') || hardware == '7') {
    record->hardware = hardware;
    return false;
  } else {
    record->hardware = '0';
    record->valid = false;
    return false;
  }

  const char kind = At(t, 2);
  const int kindClass = BootKindClass(kind);
  record->boot_kind = kindClass == 5 ? 0 : kind;
  w.WriteLog(texts.classLines[kindClass], kRed, LOG_KIND_INFO);

  const char rom = At(t, 3);
  if (rom != 'A' && rom != 'B') {
    record->rom_type = 0;
    record->valid = false;
    return false;
  }
  record->rom_type = rom;
  for (size_t i = 0; i < 7; ++i) record->model[i] = At(t, 4 + i);

  const size_t mark = t.size() > 10 ? t.find(" V", 10) : std::string_view::npos;
  if (mark == std::string_view::npos) {
    record->valid = false;
    return false;
  }
  int32_t* fields[3] = {&record->boot_version, &record->minor, &record->patch};
  const std::string whole(t);
  const bool read = text::ReadNumbers(
      t, mark + 2, kBspVersionLimit, 3, false, fields,
      [target](char c) { return target && (c == '\r' || c == '\n'); },
      [&] { w.LogInfo(kRed, texts.badCharacter, whole.c_str()); });
  if (!read) return false;
  record->valid = true;
  return true;
}

bool CUpgradeWorker::parse_bsp_ver(std::string_view text, bsp_info_s* record) {
  if (!record) return false;
  return ParseBsp(*this, text, record, kImageBsp, false);
}

bool CUpgradeWorker::parse_bsp_ver2(std::string_view text) { return ParseBsp(*this, text, &m_bspTarget, kTargetBsp, true); }

bool CUpgradeWorker::parse_binary_stack_version(std::string_view raw) {
  ver_info_s& record = m_verInfo[VER_BINARY];
  const std::string_view t = text::Cut(raw);
  const size_t start = t.find(kStackTypeTag);
  if (start == std::string_view::npos) {
    WriteLog("parse_binary_stack_version fail 1\n", kRed, LOG_KIND_INFO);
    record.valid = false;
    return false;
  }
  record.valid = true;
  text::Store(record.text, t.substr(start));

  size_t at = start + kStackTypeTag.size();
  const OriginToken* origin = nullptr;
  for (const auto& o : kStackOrigins) {
    if (text::StartsWith(t, at, o.token)) origin = &o;
  }
  if (!origin) {
    WriteLog("parse_binary_stack_version fail 2\n", kRed, LOG_KIND_INFO);
    record.valid = false;
    return false;
  }
  record.from = origin->origin;
  at += origin->token.size();

  const KindToken* kind = nullptr;
  for (const auto& k : kStackKinds) {
    if (text::StartsWith(t, at, k.token)) kind = &k;
  }
  if (!kind) {
    WriteLog("parse_binary_stack_version fail 3\n", kRed, LOG_KIND_INFO);
    record.valid = false;
    return false;
  }
  record.wifi = kind->wifi;
  at += kind->token.size();

  const VariantToken* variant = nullptr;
  for (const auto& v : kStackVariants) {
    if (text::StartsWith(t, at, v.token)) {
      variant = &v;
      break;
    }
  }
  if (!variant) {
    WriteLog("parse_binary_stack_version fail 4\n", kRed, LOG_KIND_INFO);
    record.valid = false;
    return false;
  }
  record.prd_type = variant->type;
  at += variant->token.size();

  const size_t mark = t.find("_V", at);
  if (mark == std::string_view::npos) {
    WriteLog("parse_binary_stack_version fail 5\n", kRed, LOG_KIND_INFO);
    record.valid = false;
    return false;
  }
  int32_t* fields[3] = {&record.major, &record.minor, &record.third};
  const std::string whole(t);
  const bool read = text::ReadNumbers(
      t, mark + 2, kStackVersionLimit, 3, false, fields, [](char c) { return c == ' '; },
      [&] { LogInfo(kRed, "in parse binary stack version parse, fail parse %s\n", whole.c_str()); });
  if (!read) {
    record.valid = false;
    return false;
  }
  return true;
}

}  // namespace corva
