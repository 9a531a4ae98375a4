// The binary version strings: the BSP text of an image or of the device's "+HWVER: " reply, and
// the stack version string of an application image.
#include <cstdio>
#include <string>

#include "engine/upgrade_worker.h"
#include "firmware/text_scan.h"
#include "firmware/version_parsers.h"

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

bool ParseBspText(std::string_view raw, bsp_info_s* record, bool target, const ParseLog& log,
                  const std::function<void()>& onHardware6) {
  const BspParserTexts& texts = target ? kTargetBsp : kImageBsp;
  auto say = [&log](const std::string& line) {
    if (log) log(line);
  };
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
    if (onHardware6) onHardware6();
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
  say(texts.classLines[kindClass]);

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
      [&] {
        char line[512];
        std::snprintf(line, sizeof line, texts.badCharacter, whole.c_str());
        say(line);
      });
  if (!read) return false;
  record->valid = true;
  return true;
}

bool CUpgradeWorker::parse_bsp_ver(std::string_view text, bsp_info_s* record) {
  if (!record) return false;
  return ParseBspText(text, record, false, [this](const std::string& line) { WriteLog(line, kRed, LOG_KIND_INFO); });
}

bool CUpgradeWorker::parse_bsp_ver2(std::string_view text) {
  // The port answering with the right hardware during the search is the device's.
  auto found = [this] {
    if (m_bPortKnown != 0 || m_comport_count <= 0) return;
    const size_t index = static_cast<size_t>(m_nCurConnectRetry % m_comport_count);
    if (index < m_portInfo.size()) {
      m_portInfo[index].found = 1;
      m_portInfo[index].baud_rate = m_nBaudRate;
    }
    m_nHighBaudTries = 0;
  };
  return ParseBspText(text, &m_bspTarget, true, [this](const std::string& line) { WriteLog(line, kRed, LOG_KIND_INFO); },
                      found);
}

bool CUpgradeWorker::parse_binary_stack_version(std::string_view raw) {
  return ParseStackVersionText(raw, &m_verInfo[VER_BINARY],
                               [this](const std::string& line) { WriteLog(line, kRed, LOG_KIND_INFO); });
}

bool ParseStackVersionText(std::string_view raw, ver_info_s* out, const ParseLog& log) {
  ver_info_s& record = *out;
  auto say = [&log](const char* line) {
    if (log) log(line);
  };
  const std::string_view t = text::Cut(raw);
  const size_t start = t.find(kStackTypeTag);
  if (start == std::string_view::npos) {
    say("parse_binary_stack_version fail 1\n");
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
    say("parse_binary_stack_version fail 2\n");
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
    say("parse_binary_stack_version fail 3\n");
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
    say("parse_binary_stack_version fail 4\n");
    record.valid = false;
    return false;
  }
  record.prd_type = variant->type;
  at += variant->token.size();

  const size_t mark = t.find("_V", at);
  if (mark == std::string_view::npos) {
    say("parse_binary_stack_version fail 5\n");
    record.valid = false;
    return false;
  }
  int32_t* fields[3] = {&record.major, &record.minor, &record.third};
  const std::string whole(t);
  const bool read = text::ReadNumbers(
      t, mark + 2, kStackVersionLimit, 3, false, fields, [](char c) { return c == ' '; },
      [&] {
        if (log) log("in parse binary stack version parse, fail parse " + whole + "\n");
      });
  if (!read) {
    record.valid = false;
    return false;
  }
  return true;
}

}  // namespace corva
