// The version parsers over the records, without the worker: BSP texts, stack and module version
// texts, the texts of an image and the module's information block. The worker's methods call them
// with their own log lines; --inspect calls them without a device.
#include "firmware/version_parsers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "firmware/version_common.h"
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

// The version marker; a match needs only its first 32 characters.
constexpr char kVersionMarker[] = "15a82b0b-4b06-40ce-a9be-46547918955f";
constexpr size_t kMarkerMatch = 32;
constexpr size_t kMarkerLength = 36;
constexpr size_t kScanTail = 37;  // offsets scanned: i < size - 37
constexpr size_t kBspOffset = 85;
constexpr size_t kBspLength = 64;
constexpr size_t kVersionLength = 255;

// Version text beginnings of the maker's application images.
constexpr std::string_view kStackDelimiters[] = {"CRV_PLUS", "CorvaDock", "CORVA_DOCK"};

// The module's information block in its ramdisk.
constexpr char kInfoMarker[] = "CORVAdockRM5200MeridoxInformation";
constexpr size_t kInfoMarkerLength = 33;
constexpr size_t kInfoSearchTail = 35;  // offsets searched: i < size - 35
constexpr size_t kInfoBlockLength = 100;
constexpr size_t kVersionTextLimit = 255;
constexpr size_t kNumberLimit = 255;

bool IsSpace(char c) { return c == ' '; }

}  // namespace

void SetEmergency(ver_info_s& record, const char* text) {
  record.valid = true;
  record.emergency = true;
  text::Store(record.text, text);
}

bool TakeEmergencyReply(std::string_view t, ver_info_s& record, const char* text) {
  if (text::StartsWith(t, 0, kEmergencyPrefix)) {
    SetEmergency(record, text);
    return true;
  }
  record.emergency = false;
  return false;
}

// The build date at `m`, the position of a month name: 'Mmm D YYYY hh:mm:ss' or
// 'Mmm DD YYYY hh:mm:ss'. Characters count as their code minus '0', digits or not; the day and
// the time wrap at 8 bits. True when read to the end; a failed test clears date_valid, and the
// fields set before it keep their values.
bool ReadBuildDate(std::string_view t, size_t m, ver_info_s& record) {
  size_t y;
  if (At(t, m + 5) == ' ') {
    record.day = static_cast<uint8_t>(text::Digit(At(t, m + 4)));
    y = m + 6;
  } else if (At(t, m + 6) == ' ') {
    record.day = static_cast<uint8_t>(text::Digit(At(t, m + 4)) * 10 + text::Digit(At(t, m + 5)));
    y = m + 7;
  } else {
    record.date_valid = false;
    return false;
  }
  if (At(t, y + 4) != ' ') {
    record.date_valid = false;
    return false;
  }
  uint32_t year = 0;
  for (size_t i = 0; i < 4; ++i) year = year * 10 + text::Digit(At(t, y + i));
  record.year = static_cast<int32_t>(year);
  if (At(t, y + 7) != ':') {
    record.date_valid = false;
    return false;
  }
  record.hour = static_cast<uint8_t>(text::Digit(At(t, y + 5)) * 10 + text::Digit(At(t, y + 6)));
  if (At(t, y + 10) != ':') {
    record.date_valid = false;
    return false;
  }
  record.minute = static_cast<uint8_t>(text::Digit(At(t, y + 8)) * 10 + text::Digit(At(t, y + 9)));
  record.second = static_cast<uint8_t>(text::Digit(At(t, y + 11)) * 10 + text::Digit(At(t, y + 12)));
  return true;
}

// Looks for the month names in table order, each anywhere in `t` from `from` on: the first table
// entry that occurs is taken, wherever it stands. Sets month and date_valid; npos when none.
size_t FindMonth(std::string_view t, size_t from, ver_info_s& record) {
  record.date_valid = false;
  if (from > t.size()) return std::string_view::npos;
  for (uint8_t i = 0; i < 13; ++i) {
    const size_t at = t.find(text::kMonths[i], from);
    if (at != std::string_view::npos) {
      record.month = i;
      record.date_valid = true;
      return at;
    }
  }
  return std::string_view::npos;
}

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

bool ParseVersionText(std::string_view raw, ver_info_s* out, const ParseLog& log) {
  ver_info_s& record = *out;
  const std::string_view t = text::Cut(raw);
  if (TakeEmergencyReply(t, record, "Emergency mode, S/W version unknown")) return true;

  std::string_view model = kCrvPlus;
  size_t name = t.find(kCrvPlus);
  if (name == std::string_view::npos) {
    model = "CorvaDock";
    name = t.find(model);
  }
  if (name == std::string_view::npos) {
    record.valid = false;
    return false;
  }
  record.valid = true;
  text::Store(record.text, t.substr(name));

  size_t at = name + model.size();
  if (text::StartsWith(t, at, "_Wi-Fi") || text::StartsWith(t, at, "_WiFi")) {
    record.wifi = true;
    ++at;
  } else {
    record.wifi = false;
  }
  size_t start = t.find("_V", at);
  if (start != std::string_view::npos) {
    start += 2;
  } else {
    start = t.find('_', at);
    if (start == std::string_view::npos) return false;
    start += 1;
  }
  int32_t* fields[2] = {&record.major, &record.minor};
  const std::string whole(t);
  if (!text::ReadNumbers(t, start, kNumberLimit, 2, false, fields, IsSpace, [&] {
        if (log) log("in ggmr parse, fail parse " + whole + "\n");
      })) {
    return false;
  }
  const size_t month = FindMonth(t, start, record);
  if (month == std::string_view::npos) return true;
  if (ReadBuildDate(t, month, record)) CheckBuildDate(&record);
  return true;
}

void CheckBuildDate(ver_info_s* record) {
  ver_info_s& r = *record;
  if (!r.date_valid) return;
  r.date_valid = static_cast<uint32_t>(r.year) > 1000 && r.month < 13 && r.day < 32 && r.hour < 24 && r.minute < 60 &&
                 r.second < 60;
}

bool ParseModuleVersionText(std::string_view raw, ver_info_s* out, const ParseLog& log) {
  ver_info_s& record = *out;
  const std::string_view t = text::Cut(raw);
  int32_t* fields[3] = {&record.major, &record.minor, &record.third};
  const std::string whole(t);
  if (!text::ReadNumbers(
          t, 0, kNumberLimit, 3, false, fields, [](char c) { return c == ' ' || c == ','; },
          [&] {
            if (log) log("in btver parse, fail parse " + whole + "\n");
          })) {
    return false;
  }
  record.valid = true;
  constexpr std::string_view kBtTag = "BT3.0, ";
  const size_t tag = t.find(kBtTag);
  if (tag == std::string_view::npos) return false;
  record.date_valid = false;
  const size_t m = tag + kBtTag.size();
  for (uint8_t i = 0; i < 13; ++i) {
    if (text::StartsWith(t, m, text::kMonths[i])) {
      record.month = i;
      record.date_valid = true;
      ReadBuildDate(t, m, record);  // no range check for the module's date
      return true;
    }
  }
  return true;
}

std::string_view BspTextAt(const uint8_t* image, uint64_t size) {
  if (!image || size <= kBspOffset) return {};
  const size_t n = static_cast<size_t>(std::min<uint64_t>(kBspLength, size - kBspOffset));
  return std::string_view(reinterpret_cast<const char*>(image) + kBspOffset, n);
}

void ScanImageTexts(const uint8_t* image, uint64_t size, ImageTexts* texts,
                    const std::function<void(bool bsp, const char* text)>& seen) {
  *texts = ImageTexts{};
  if (size <= kScanTail || !image) return;
  const uint64_t end = size - kScanTail;  // offsets i < end
  bool bspTaken = false;
  auto takeBsp = [&] {
    const std::string_view bsp = BspTextAt(image, size);
    if (!bsp.empty()) std::memcpy(texts->bsp, bsp.data(), bsp.size());
    if (seen) seen(true, texts->bsp);
    bspTaken = true;
  };
  uint64_t from = 0;
  while (from < end) {
    // Every match of the marker in order; the BSP text is taken when the scan passes offset 85.
    const void* hit =
        text::FindBytes(image + from, static_cast<size_t>(end - from) + kMarkerMatch - 1, kVersionMarker, kMarkerMatch);
    const uint64_t i = hit ? static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - image) : end;
    if (!bspTaken && kBspOffset < end && kBspOffset <= i) takeBsp();
    if (!hit) break;
    const uint64_t textAt = i + kMarkerLength;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kVersionLength, size - textAt));
    std::memset(texts->version, 0, sizeof texts->version);
    std::memcpy(texts->version, image + textAt, n);
    if (seen) seen(false, texts->version);
    from = i + 1;
  }
  if (!bspTaken && kBspOffset < end) takeBsp();
}

bool IsStackVersionText(std::string_view version) {
  for (std::string_view d : kStackDelimiters) {
    if (version.substr(0, d.size()) == d) return true;
  }
  return false;
}

bool ReadStackVersion(std::string_view version, ver_info_s* record, const ParseLog& log) {
  if (ParseVersionText(version, record, log)) {
    // The legacy form names no edition: a voice-kind stack of the maker's own.
    if (!record->wifi) {
      record->from = FROM_KES;
      record->prd_type = NORMAL_TYPE;
    }
    return true;
  }
  return ParseStackVersionText(version, record, log);
}

std::optional<std::string> ModuleVersionFromBlock(const uint8_t* block, size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(block), block ? std::min(size, kInfoBlockLength) : 0);
  size_t digit = 0;
  while (digit < all.size() && !text::IsDigit(all[digit])) ++digit;
  if (digit == all.size()) return std::nullopt;
  const std::string_view version = text::Cut(all.substr(digit));
  return std::string(version.substr(0, kVersionTextLimit));
}

bool FindModuleInformation(const uint8_t* ramdisk, uint64_t size, uint64_t* blockAt, size_t* blockSize) {
  // The marker is searched only in what was decompressed.
  if (!ramdisk || size <= kInfoSearchTail) return false;
  const uint64_t end = size - kInfoSearchTail;
  const void* hit = text::FindBytes(ramdisk, static_cast<size_t>(end) + kInfoMarkerLength - 1, kInfoMarker, kInfoMarkerLength);
  if (!hit) return false;
  *blockAt = static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - ramdisk) + kInfoMarkerLength;
  *blockSize = static_cast<size_t>(std::min<uint64_t>(kInfoBlockLength, size - *blockAt));
  return true;
}

}  // namespace corva
