// The device's identity replies ("+GGMM:", the version line, "+CBCL: ", "+BTVER: ") and the
// legacy version text of a stack image, read into the version records.
#include <string>

#include "engine/upgrade_worker.h"
#include "firmware/text_scan.h"

namespace corva {

namespace {

using text::At;

constexpr size_t kNumberLimit = 255;
constexpr std::string_view kEmergencyPrefix = "EMERGENC";  // the first eight characters of "EMERGENCY"

// The target stack table: the stack number at the end of the model reply.
struct TargetStack {
  int number;
  from_type origin;
  prd_type type;
  bool wifi;
  const char* log;
};
constexpr TargetStack kTargetStacks[] = {
    {100, FROM_KES, NORMAL_TYPE, false, "@@Target stack = KES VN\n"},
    {101, FROM_KES, NORMAL_TYPE, true, "@@Target stack = KES WN\n"},
    {103, FROM_KES, ANDROID_NORMAL_TYPE, true, "@@Target stack = KES WAN\n"},
    {104, FROM_KES, NORMAL_TYPE, false, "@@Target stack = KES VN gpshelper\n"},
    {110, FROM_KES, NORMAL_TYPE, false, "@@Target stack = KES VN VoiceEXT\n"},
    {111, FROM_KES, IPHONE_BT_AUDIO_ROUTE_TYPE, true, "@@Target stack = KES WN VoiceEXT\n"},
    {112, FROM_KES, ANDROID_BT_AUDIO_ROUTE_TYPE, true, "@@Target stack = KES WAN VoiceEXT\n"},
    {200, FROM_PLM, NORMAL_TYPE, false, "@@Target stack = PLM VN\n"},
    {201, FROM_PLM, NORMAL_TYPE, true, "@@Target stack = PLM WN\n"},
    {202, FROM_PLM, NORMAL_TYPE, true, "@@Target stack = PLM WN VoiceEXT\n"},
    {300, FROM_KES, GLOBAL_NORMAL_TYPE, true, "@@Target stack = KES MERIDOX\n"},
};

// Model names of the "+GGMM:" reply, in the order they are looked for.
constexpr std::string_view kCrvPlus = "CRV_PLUS";
constexpr std::string_view kModelNames[] = {kCrvPlus, "Kestova CorvaDock VD", "CorvaDock", "Pelomart 318VK"};

void SetEmergency(ver_info_s& record, const char* text) {
  record.valid = true;
  record.emergency = true;
  text::Store(record.text, text);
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

bool IsSpace(char c) { return c == ' '; }

}  // namespace

void CUpgradeWorker::set_target_stack(int number) {
  ver_info_s& record = m_verInfo[VER_TARGET];
  m_nTargetStackNumber = number;
  for (const auto& row : kTargetStacks) {
    if (row.number != number) continue;
    record.valid = true;
    record.from = row.origin;
    record.prd_type = row.type;
    record.wifi = row.wifi;
    WriteLog(row.log, kRed, LOG_KIND_INFO);
    return;
  }
  record.valid = false;
  WriteLog("@@Target stack = FAIL\n", kRed, LOG_KIND_INFO);
}

void CUpgradeWorker::check_build_date(int index) {
  if (index != VER_BINARY && index != VER_TARGET) return;
  ver_info_s& r = m_verInfo[index];
  if (!r.date_valid) return;
  r.date_valid = static_cast<uint32_t>(r.year) > 1000 && r.month < 13 && r.day < 32 && r.hour < 24 && r.minute < 60 &&
                 r.second < 60;
}

bool CUpgradeWorker::parse_ggmm_resp(std::string_view raw) {
  ver_info_s& record = m_verInfo[VER_TARGET];
  const std::string_view t = text::Cut(raw);
  if (text::StartsWith(t, 0, kEmergencyPrefix)) {
    SetEmergency(record, "Emergency mode, S/W type unknown");
    return true;
  }
  record.emergency = false;

  size_t name = std::string_view::npos;
  std::string_view model;
  for (std::string_view candidate : kModelNames) {
    name = t.find(candidate);
    if (name != std::string_view::npos) {
      model = candidate;
      break;
    }
  }
  if (model == kCrvPlus) {
    record.valid = true;
    text::Store(record.text, t.substr(name));
    m_bLegacyGgmr = 1;
    record.from = FROM_KES;
    record.prd_type = NORMAL_TYPE;
    return true;
  }
  size_t comma;
  if (name != std::string_view::npos) {
    record.valid = true;
    text::Store(record.text, t.substr(name));
    comma = t.find(", ", name);
  } else {
    comma = t.find(", ");
  }
  if (comma == std::string_view::npos) {
    if (name != std::string_view::npos) return false;
    m_bLegacyGgmr = 1;
    record.from = FROM_KES;
    record.prd_type = NORMAL_TYPE;
    return true;
  }
  if (name == std::string_view::npos) {
    record.valid = true;
    text::Store(record.text, t);
  }
  int32_t number = 0;
  int32_t* fields[1] = {&number};
  const std::string whole(t);
  text::ReadNumbers(
      t, comma + 2, kNumberLimit, 1, true, fields, [](char c) { return c == ' ' || c == '\r' || c == '\n'; },
      [&] { LogInfo(kRed, "in ggmm parse, fail parse %s\n", whole.c_str()); });
  set_target_stack(number);
  return true;
}

bool CUpgradeWorker::parse_ggmr_resp(std::string_view raw, int index) {
  if (index != VER_BINARY && index != VER_TARGET) return false;
  ver_info_s& record = m_verInfo[index];
  const std::string_view t = text::Cut(raw);
  if (text::StartsWith(t, 0, kEmergencyPrefix)) {
    SetEmergency(record, "Emergency mode, S/W version unknown");
    return true;
  }
  record.emergency = false;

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
  if (!text::ReadNumbers(t, start, kNumberLimit, 2, false, fields, IsSpace,
                         [&] { LogInfo(kRed, "in ggmr parse, fail parse %s\n", whole.c_str()); })) {
    return false;
  }
  const size_t month = FindMonth(t, start, record);
  if (month == std::string_view::npos) return true;
  if (ReadBuildDate(t, month, record)) check_build_date(index);
  return true;
}

bool CUpgradeWorker::new_parse_ggmr_resp(std::string_view raw) {
  ver_info_s& record = m_verInfo[VER_TARGET];
  const std::string_view t = text::Cut(raw);
  if (text::StartsWith(t, 0, kEmergencyPrefix)) {
    SetEmergency(record, "Emergency mode, S/W version unknown");
    return true;
  }
  record.emergency = false;
  constexpr std::string_view kPrefix = "+GGMR: ";
  const size_t prefix = t.find(kPrefix);
  if (prefix == std::string_view::npos) {
    WriteLog("new_parse_ggmr_resp fail 1\n", kRed, LOG_KIND_INFO);
    return false;
  }
  const std::string_view rest = t.substr(prefix + kPrefix.size());
  // The version line takes the place of the line end that closes the stored model reply.
  std::string joined(record.text);
  if (!joined.empty()) joined.pop_back();
  joined.append(rest);
  text::Store(record.text, joined);

  int32_t* fields[3] = {&record.major, &record.minor, &record.third};
  if (!text::ReadNumbers(rest, 0, kNumberLimit, 3, false, fields, IsSpace,
                         [&] { WriteLog("in new ggmr parse, fail parse\n", kRed, LOG_KIND_INFO); })) {
    return false;
  }
  const size_t month = FindMonth(rest, 0, record);
  if (month == std::string_view::npos) return true;
  if (ReadBuildDate(rest, month, record)) check_build_date(VER_TARGET);
  return true;
}

bool CUpgradeWorker::parse_btver_resp(std::string_view raw, int index) {
  if (index < BT_VER_BINARY || index > BT_VER_AFTER || raw.data() == nullptr) return false;
  ver_info_s& record = m_btVerInfo[index];
  const std::string_view t = text::Cut(raw);
  int32_t* fields[3] = {&record.major, &record.minor, &record.third};
  const std::string whole(t);
  if (!text::ReadNumbers(
          t, 0, kNumberLimit, 3, false, fields, [](char c) { return c == ' ' || c == ','; },
          [&] { LogInfo(kRed, "in btver parse, fail parse %s\n", whole.c_str()); })) {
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

bool CUpgradeWorker::parse_batt_check(std::string_view raw) {
  const std::string_view t = text::Cut(raw);
  constexpr std::string_view kPrefix = "+CBCL: ";
  const size_t prefix = t.find(kPrefix);
  if (prefix == std::string_view::npos) return false;
  const char c = At(t, prefix + kPrefix.size());
  if (!text::IsDigit(c)) {
    LogInfo(kRed, "in parse_batt_check, fail parse %s\n", std::string(t).c_str());
    return false;
  }
  const int level = c - '0';
  m_nBattLevel = level;
  if (level >= 2 && level <= 5) {
    m_bBattLevelOk = 1;
    LogInfo(kRed, "current batt level %d\n", level);
    return true;
  }
  LogInfo(kRed, "current batt level [%d]\n", level);
  return false;
}

}  // namespace corva
