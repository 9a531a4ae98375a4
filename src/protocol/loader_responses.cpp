#include "protocol/loader_responses.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "firmware/rom_types.h"
#include "strings/string_ids.h"

namespace corva::transfer {

namespace {

constexpr const char* kUnknownImei = "unknown IMEI";
constexpr const char* kUnknownTetraVersion = "TETVer notKNOWN";

// A text field of the loader: up to its first NUL, at most `size` bytes.
std::string FieldText(const void* field, size_t size) {
  const auto* text = static_cast<const char*>(field);
  return std::string(text, strnlen(text, size));
}

}  // namespace

std::optional<SetupResponse> ReadSetupResponse(const uint8_t* body, uint32_t bodySize) {
  namespace sr = frame::setup_response;
  if (body == nullptr || bodySize < frame::kSetupResponseBodySize ||
      frame::Crc32(body, sr::kCrc) != frame::GetLE32(body + sr::kCrc)) {
    return std::nullopt;
  }
  SetupResponse record;
  record.mode = body[sr::kMode];
  std::memcpy(record.bootVersion, body + sr::kBootVersion, sizeof record.bootVersion - 1);
  record.dateA = frame::ReadPackedDate(body + sr::kDateA);
  std::memcpy(record.tetraVersion, body + sr::kTetraVersion, sizeof record.tetraVersion);
  record.dateB = frame::ReadPackedDate(body + sr::kDateB);
  std::memcpy(record.imei, body + sr::kImei, sizeof record.imei);
  return record;
}

bool IsKnownTetraVersion(const uint8_t (&field)[16]) { return std::memcmp(field, "ULT", 3) == 0; }

std::string SettleSetupResponse(SetupResponse* record, bool bootVersionValid) {
  std::string tetraVersion;
  if (!IsKnownTetraVersion(record->tetraVersion)) {
    tetraVersion = kUnknownTetraVersion;
    record->dateB = frame::Date{};
  } else {
    tetraVersion = FieldText(record->tetraVersion, sizeof record->tetraVersion);
  }
  if (!bootVersionValid) record->dateA = frame::Date{};
  return tetraVersion;
}

std::string ImeiText(const uint8_t (&field)[16]) {
  const bool none = std::all_of(std::begin(field), std::end(field), [](uint8_t b) { return b == 0xFF; });
  return none ? kUnknownImei : FieldText(field, sizeof field);
}

SetupMode SetupModeOf(uint8_t mode) {
  switch (mode) {
    case 0: return SetupMode::Normal;
    case 1: return SetupMode::Tetra;
    default: return SetupMode::Invalid;
  }
}

std::string TetraQuestion(const std::string& deviceVersion, const std::string& imageVersion, const frame::Date& last) {
  constexpr const char* kFormat =
      " Current MS Ver : %s\n Current Binary Ver : %s \n(Last Upgrade time : %d-%d-%d %d:%d:%d)\n\n\nProceed "
      "TETRA S/W upgrade? \n\n";
  const int needed = std::snprintf(nullptr, 0, kFormat, deviceVersion.c_str(), imageVersion.c_str(), last.year,
                                   last.month, last.day, last.hour, last.minute, last.second);
  std::string text(static_cast<size_t>(std::max(needed, 0)) + 1, '\0');
  std::snprintf(text.data(), text.size(), kFormat, deviceVersion.c_str(), imageVersion.c_str(), last.year, last.month,
                last.day, last.hour, last.minute, last.second);
  text.resize(static_cast<size_t>(std::max(needed, 0)));
  return text;
}

FinishResponse ReadFinishResponse(const uint8_t* body, uint32_t bodySize) {
  uint8_t received[frame::kFinishResponseBodySize] = {};
  if (body != nullptr) std::memcpy(received, body, std::min<size_t>(bodySize, sizeof received));
  FinishResponse record;
  std::memcpy(record.imei, received, sizeof record.imei);
  std::memcpy(record.extra, received + sizeof record.imei, sizeof record.extra);
  return record;
}

SequenceStep AfterFinishInSequence(int32_t romType) {
  SequenceStep step;
  switch (romType) {
    case RM5200_ROM_TYPE: break;  // the module flow verifies it first
    case BOOT_ROM_TYPE:
      step.bootDone = true;
      step.nextSequence = true;
      break;
    case APP_ROM_TYPE:
      step.stackDone = true;
      step.nextSequence = true;
      break;
    default: step.nextSequence = true; break;
  }
  return step;
}

Completion CompletionOf(int32_t romType, bool emergency, int32_t bootKind) {
  const bool stack = romType == APP_ROM_TYPE;
  Completion completion;
  completion.resultLine = stack ? "Upgrade Complete!\n" : "Bootloader Upgrade Complete!\n";
  if (stack && emergency && bootKind == 'V') {
    completion.messageLine = "이머전시 상태에서 voice 모델 업그레이드 끝\n";
    completion.messageId = IDS_UPGRADE_COMPLETE_REBOOT;
  } else if (stack || romType == RM5200_ROM_TYPE) {
    completion.messageLine = "WM_USER_END IDS_UPGRADE_COMPLETE_2 occur\n";
    completion.messageId = IDS_UPGRADE_COMPLETE_2;
  } else {
    completion.messageLine = "WM_USER_END IDS_BOOT_UPGRADE_COMPLETE occur\n";
    completion.messageId = IDS_BOOT_UPGRADE_COMPLETE;
  }
  return completion;
}

}  // namespace corva::transfer
