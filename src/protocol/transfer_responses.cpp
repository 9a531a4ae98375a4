// The loader's three responses, each already checked by RxCheckFrame: setup, write and finish.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/upgrade_worker.h"

namespace corva {

namespace {

constexpr const char* kUnknownImei = "unknown IMEI";

// A text field of the loader: up to its first NUL, at most `size` bytes.
std::string FieldText(const void* field, size_t size) {
  const auto* text = static_cast<const char*>(field);
  return std::string(text, strnlen(text, size));
}

bool AllFF(const uint8_t* bytes, size_t size) {
  return std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0xFF; });
}

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(static_cast<size_t>(std::max(needed, 0)) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  text.resize(static_cast<size_t>(std::max(needed, 0)));
  return text;
}

}  // namespace

bool CUpgradeWorker::OnSetupResponse(const uint8_t* unit, int length) {
  namespace sr = frame::setup_response;
  KillEngineTimer(IDT_SETUP_RESPONSE);

  // RxCheckFrame found ETX behind Body bytes, so they are all there. A body too short for the
  // record is refused like one with a wrong CRC (and the setup request is resent).
  const uint8_t* body = unit + frame::kUnitHeaderSize;
  if (m_nRxBody < frame::kSetupResponseBodySize || frame::Crc32(body, sr::kCrc) != frame::GetLE32(body + sr::kCrc)) {
    m_nRxResult = frame::RC_HEADER_CRC_ERROR;
    return true;
  }

  SetupRecord& record = m_setupRecord;
  record = SetupRecord{};
  record.mode = body[sr::kMode];
  std::memcpy(record.bootVersion, body + sr::kBootVersion, sizeof record.bootVersion - 1);
  record.dateA = frame::ReadPackedDate(body + sr::kDateA);
  std::memcpy(record.tetraVersion, body + sr::kTetraVersion, sizeof record.tetraVersion);
  record.dateB = frame::ReadPackedDate(body + sr::kDateB);
  std::memcpy(record.imei, body + sr::kImei, sizeof record.imei);

  const bool bootVersionValid =
      parse_bsp_ver2(std::string_view(record.bootVersion, strnlen(record.bootVersion, sizeof record.bootVersion)));
  // The TETRA record counts only when its version is one of ours.
  if (std::memcmp(record.tetraVersion, "ULT", 3) != 0) {
    m_strTetraVersion = "TETVer notKNOWN";
    record.dateB = frame::Date{};
  } else {
    m_strTetraVersion = FieldText(record.tetraVersion, sizeof record.tetraVersion);
  }
  if (!bootVersionValid) record.dateA = frame::Date{};

  switch (record.mode) {
    case 1: {  // a TETRA image
      const frame::Date& last = record.dateB;
      const std::string question = Printf(
          " Current MS Ver : %s\n Current Binary Ver : %s \n(Last Upgrade time : %d-%d-%d %d:%d:%d)\n\n\nProceed "
          "TETRA S/W upgrade? \n\n",
          m_strTetraVersion.c_str(), FieldText(m_szVersionText, sizeof m_szVersionText).c_str(), last.year,
          last.month, last.day, last.hour, last.minute, last.second);
      if (services_.frontEnd.Confirm(question, 0) != IDYES) {
        Disconnect(0);
        return false;
      }
      LogInfo(kBlack, "TETRA Image loaded");
      if (services_.frontEnd.Confirm(
              "※ DO NOT disconnect the cable while upgrade is in progress!!\nwhile progress, can't be quit", 0) != IDYES) {
        services_.frontEnd.ShowMessageBox("Please, Fully charged battery or Connect AC power", "Warning",
                                          BoxIcon::Warning, true);
        Disconnect(0);
        return false;
      }
      PostToMain(WM_USER_PROG_SETUP, m_nTotalDataCount, UPGRADE_PART);
      LogInfo(kBlack, "WM_USER_PROG_SETUP 1 UPGRADE_PART occur[%d]", static_cast<int>(m_nTotalDataCount));
      break;
    }
    case 0:  // a normal image
      m_strImei = AllFF(record.imei, sizeof record.imei) ? kUnknownImei : FieldText(record.imei, sizeof record.imei);
      LogInfo(kBlack, "current IMEI : %s\n", m_strImei.c_str());
      LogInfo(kBlack, "WM_USER_PROG_SETUP 3 UPGRADE_PART occur[%d]", static_cast<int>(m_nTotalDataCount));
      PostToMain(WM_USER_PROG_SETUP, m_nTotalDataCount, UPGRADE_PART);
      break;
    default:
      LogInfo(kRed, "setup response에서 잘못된 mode 값이 왔다!!");
      Disconnect(0);
      return false;
  }

  LogInfo(kBlack, "Setup complete(between MS and Downloader)\n");
  LogInfo(kBlack, "Binary file read complete\n");
  KillEngineTimer(IDT_SETUP_RESPONSE);
  return true;
}

bool CUpgradeWorker::OnWriteResponse(const uint8_t* unit, int length) {
  KillEngineTimer(IDT_WRITE_RESPONSE);
  // Every accepted write response moves on by one; the segment it echoes is not compared.
  ++m_nCurDataCount;
  LogInfo(kBlack, "OK - WM_USER_PROG_PROC UPGRADE_PART occur[%d]\n", static_cast<int>(m_nCurDataCount));
  PostToMain(WM_USER_PROG_PROC, 0, m_nCurDataCount);
  return true;
}

bool CUpgradeWorker::OnFinishResponse(const uint8_t* unit, int length) {
  LogInfo(kBlack, "FINISH!!!\n");
  m_com.m_nRxMode = RX_MODE_TEXT;  // the line carries AT text again

  if (m_bNextSequence) {
    KillEngineTimer(IDT_FINISH_RESPONSE);
    switch (m_current_rom_type) {
      case RM5200_ROM_TYPE: break;  // the module flow verifies it first
      case BOOT_ROM_TYPE:
        m_bBootDone = 1;
        do_next_sequence();
        break;
      case APP_ROM_TYPE:
        m_bStackDone = 1;
        do_next_sequence();
        break;
      default:
        do_next_sequence();
        break;
    }
    return true;
  }

  LogInfo(kBlack, "Finish response received\n");
  KillEngineTimer(IDT_FINISH_RESPONSE);
  // The body is kept as it came; a short one leaves the rest of the record zero.
  uint8_t received[frame::kFinishResponseBodySize] = {};
  std::memcpy(received, unit + frame::kUnitHeaderSize, std::min<size_t>(m_nRxBody, sizeof received));
  std::memcpy(m_finishRecord.imei, received, sizeof m_finishRecord.imei);
  std::memcpy(m_finishRecord.extra, received + sizeof m_finishRecord.imei, sizeof m_finishRecord.extra);
  m_strFinishImei = AllFF(m_finishRecord.imei, sizeof m_finishRecord.imei)
                        ? kUnknownImei
                        : FieldText(m_finishRecord.imei, sizeof m_finishRecord.imei);

  const bool stack = m_current_rom_type == APP_ROM_TYPE;
  LogInfo(kBlack, "%s", stack ? "Upgrade Complete!\n" : "Bootloader Upgrade Complete!\n");
  constexpr const char* kCompleteLine = "WM_USER_END IDS_UPGRADE_COMPLETE_2 occur\n";
  int messageId;
  if (stack && m_verInfo[VER_TARGET].emergency && m_bspTarget.boot_kind == 'V') {
    LogInfo(kBlack, "이머전시 상태에서 voice 모델 업그레이드 끝\n");
    messageId = IDS_UPGRADE_COMPLETE_REBOOT;
  } else if (stack || m_current_rom_type == RM5200_ROM_TYPE) {
    LogInfo(kBlack, "%s", kCompleteLine);
    messageId = IDS_UPGRADE_COMPLETE_2;
  } else {
    LogInfo(kBlack, "WM_USER_END IDS_BOOT_UPGRADE_COMPLETE occur\n");
    messageId = IDS_BOOT_UPGRADE_COMPLETE;
  }
  PostToMain(WM_USER_END, 0, messageId);
  Disconnect(0);
  return true;
}

}  // namespace corva
