// The device's identity replies ("+GGMM:", the version line, "+CBCL: ", "+BTVER: ") and the
// legacy version text of a stack image, read into the version records.
#include <string>

#include "engine/upgrade_worker.h"
#include "firmware/text_scan.h"
#include "firmware/version_common.h"
#include "firmware/version_parsers.h"

namespace corva {

namespace {

using text::At;

constexpr size_t kNumberLimit = 255;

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
constexpr std::string_view kModelNames[] = {kCrvPlus, "Kestova CorvaDock VD", "CorvaDock", "Pelomart 318VK"};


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
  CheckBuildDate(&m_verInfo[index]);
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
  return ParseVersionText(raw, &m_verInfo[index], [this](const std::string& line) { WriteLog(line, kRed, LOG_KIND_INFO); });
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
  return ParseModuleVersionText(raw, &m_btVerInfo[index],
                                [this](const std::string& line) { WriteLog(line, kRed, LOG_KIND_INFO); });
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
