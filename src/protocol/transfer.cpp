// The image transfer: the setup request, one write request per 64 KiB segment, the finish
// request, the resends, and the reaction to each checked response.
#include <algorithm>
#include <cstring>

#include "engine/upgrade_worker.h"

namespace corva {

namespace {

constexpr uint32_t kWriteResponseBaseMs = 30000;
constexpr uint32_t kResendWriteBaseMs = 6000;
// A frame goes out at most this many times more than once; the next resend request gives up.
constexpr uint32_t kRetransmitLimit = 7;
constexpr size_t kVersionFieldSize = 16;

frame::Date DateOf(const platform::LocalTime& t) {
  frame::Date d;
  d.year = static_cast<uint16_t>(t.year);
  d.month = static_cast<uint8_t>(t.month);
  d.day = static_cast<uint8_t>(t.day);
  d.hour = static_cast<uint8_t>(t.hour);
  d.minute = static_cast<uint8_t>(t.minute);
  d.second = static_cast<uint8_t>(t.second);
  return d;
}

}  // namespace

uint32_t CUpgradeWorker::WritePeriod(uint32_t baseMs) const {
  // Long enough for a whole segment on the line at the current speed.
  const uint32_t bytesPerSecond = static_cast<uint32_t>(std::max(m_nBaudRate, 0)) / 8;
  if (bytesPerSecond > kSegmentSize) return baseMs;
  return kSegmentSize / std::max<uint32_t>(bytesPerSecond, 1) * baseMs;
}

void CUpgradeWorker::TxSetupRequest() {
  uint8_t* body = m_pcTxBuffer.get() + frame::kHeaderSize;
  body[0] = 0;
  frame::PutLE32(body + 1, kSegmentSize);
  frame::PutLE64(body + 5, m_nImageSize);
  frame::PutLE32(body + 13, frame::Crc32(body, 13));
  SendRequestFrame(frame::CMD_SETUP, 0, body, frame::kSetupRequestBodySize, frame::kSetupRequestBodySize, nullptr);
  SetEngineTimer(IDT_SETUP_RESPONSE);
  // A setup starts a transfer: whatever was compressed ahead belongs to an earlier one, whose
  // image may have been freed and its block handed out again for this one.
  m_nextSegment.Clear();
  PrefetchSegment(0);
}

void CUpgradeWorker::PrefetchSegment(uint32_t index) {
  const uint64_t offset = uint64_t{index} * kSegmentSize;
  if (m_pcBinaryFile == nullptr || index >= m_nTotalDataCount || offset >= m_nImageSize) {
    m_nextSegment.Clear();
    return;
  }
  const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(kSegmentSize, m_nImageSize - offset));
  m_nextSegment.Prepare(m_deflater, m_pcBinaryFile, index, m_pcBinaryFile + offset, length);
}

void CUpgradeWorker::TxWriteRequest() {
  if (m_nCurDataCount == m_nTotalDataCount) {
    TxFinishRequest();
    return;
  }
  if (m_nCurDataCount > m_nTotalDataCount) {
    m_nCurDataCount = 0;
    LogInfo(kRed, "FAIL - cause OVERFLOW segment number\n");
    return;
  }

  const uint64_t offset = uint64_t{m_nCurDataCount} * kSegmentSize;
  // A segment count that does not match the image would read past its end: refused like a
  // compression failure.
  const bool inImage = m_pcBinaryFile != nullptr && offset < m_nImageSize;
  const uint32_t length = inImage ? static_cast<uint32_t>(std::min<uint64_t>(kSegmentSize, m_nImageSize - offset)) : 0;
  uint8_t* body = m_pcTxBuffer.get() + frame::kHeaderSize;
  uint32_t compressed = 0;
  constexpr auto kRoom = static_cast<uint32_t>(frame::kCompressRoom);
  const bool ready = inImage && m_nextSegment.Take(m_pcBinaryFile, m_nCurDataCount, length, body, kRoom, &compressed);
  if (!ready && (!inImage || !m_deflater.Compress(m_pcBinaryFile + offset, length, body, kRoom, &compressed))) {
    LogInfo(kBlack, "Compress error\n");
    return;
  }
  m_nSegmentLength = length;

  uint32_t written = 0;
  if (SendRequestFrame(frame::CMD_WRITE, static_cast<uint16_t>(m_nCurDataCount), body, compressed, length, &written)) {
    m_nSentBytes = offset + length;
    SetEngineTimer(IDT_WRITE_RESPONSE, WritePeriod(kWriteResponseBaseMs));
    PrefetchSegment(m_nCurDataCount + 1);
    return;
  }
  LogInfo(kRed, "Write time out written[%d]", static_cast<int>(written));
  TxRetransmission();
}

void CUpgradeWorker::TxFinishRequest() {
  namespace fr = frame::finish_request;
  uint8_t* body = m_pcTxBuffer.get() + frame::kHeaderSize;
  const frame::Date now = DateOf(services_.clock.Now());
  // Mode 1 (a TETRA image) keeps the normal image's record A and writes record B; any other mode
  // writes record A and keeps the TETRA record B.
  if (m_setupRecord.mode == 1) {
    std::memcpy(body + fr::kVersionA, m_setupRecord.bootVersion, kVersionFieldSize);
    frame::WriteUnpackedDate(m_setupRecord.dateA, body + fr::kDateA);
    std::memcpy(body + fr::kVersionB, m_szVersionText, kVersionFieldSize);
    frame::WriteUnpackedDate(now, body + fr::kDateB);
  } else {
    std::memcpy(body + fr::kVersionA, m_szVersionText, kVersionFieldSize);
    frame::WriteUnpackedDate(now, body + fr::kDateA);
    std::memcpy(body + fr::kVersionB, m_setupRecord.tetraVersion, kVersionFieldSize);
    frame::WriteUnpackedDate(m_setupRecord.dateB, body + fr::kDateB);
  }
  frame::PutLE32(body + fr::kCrc, frame::Crc32(body, fr::kCrc));
  SendRequestFrame(frame::CMD_FINISH, 0, body, frame::kFinishRequestBodySize, frame::kFinishRequestBodySize, nullptr);
  m_bWaitReconnect = 0;
  SetEngineTimer(IDT_FINISH_RESPONSE);
}

void CUpgradeWorker::TxRetransmission() {
  const uint8_t cmd = Tx_header[3];
  if (m_nRetransmitCount >= kRetransmitLimit) {
    LogInfo(kRed, "reTransmission count Full = [%d], segment:%d", static_cast<int>(m_nRetransmitCount),
            frame::GetLE16(Tx_header + 5));
    m_nRetransmitCount = 0;
    switch (cmd) {
      case frame::CMD_WRITE: KillEngineTimer(IDT_WRITE_RESPONSE); break;
      case frame::CMD_SETUP: KillEngineTimer(IDT_SETUP_RESPONSE); break;
      case frame::CMD_FINISH: KillEngineTimer(IDT_FINISH_RESPONSE); break;
      default: break;
    }
    Disconnect(m_current_rom_type == BOOT_ROM_TYPE ? IDS_BOOT_UPGRADE_FAIL : IDS_UPGRADE_FAIL);
    return;
  }

  // The last frame, byte for byte.
  uint32_t written = 0;
  if (m_nTxFrameLength > 0) m_com.PortWrite(m_pcTxBuffer.get(), m_nTxFrameLength, &written);
  ++m_nRetransmitCount;
  LogTxHeader(Tx_header);
  switch (cmd) {
    case frame::CMD_WRITE: SetEngineTimer(IDT_WRITE_RESPONSE, WritePeriod(kResendWriteBaseMs)); break;
    case frame::CMD_SETUP: SetEngineTimer(IDT_SETUP_RESPONSE); break;
    case frame::CMD_FINISH: SetEngineTimer(IDT_FINISH_RESPONSE); break;
    default: break;
  }
}

void CUpgradeWorker::RxDispatch(const uint8_t* unit, int length) {
  if (!RxCheckFrame(unit, length)) return;  // the response handling ended the run
  // A finish response may have ended the run (Disconnect) or handed it on: the records read
  // below are then reset, and there is nothing left to react to.
  if (!m_bBinaryMode) return;
  switch (m_nRxResult) {
    case frame::RC_OK:
      if (m_nRxCmd == frame::RSP_SETUP || m_nRxCmd == frame::RSP_WRITE) {
        m_nRetransmitCount = 0;
        TxWriteRequest();
      } else if (m_nRxCmd == frame::RSP_FINISH) {
        if (m_current_rom_type == RM5200_ROM_TYPE) {
          // The module flow goes on at "+RM5200START", which a module restarting slowly sends
          // late. The version timer guards that wait with the restart's own deadline: if the
          // announcement never comes, its expiry asks for the version all the same, within the
          // query's own retry budget, instead of leaving the run waiting for ever.
          m_nAtState = 26;
          SetEngineTimer(IDT_RM5200_VERSION_TIMER, kModuleRestartDeadlineMs);
        }
      } else {
        TxRetransmission();
      }
      return;
    case frame::RC_SEG_ERROR:
      // The loader names the segment it wants; past the limit the write time-out gives up.
      if (m_nRetransmitCount < kRetransmitLimit) {
        m_nCurDataCount = frame::GetLE16(Rx_header + 4);
        TxWriteRequest();
        if (m_bBinaryMode) ++m_nRetransmitCount;  // unless a failed write gave up and ended the run
      }
      return;
    case frame::RC_ETX_ERROR:
      LogInfo(kRed, "ETX 에러. 재전송은 타임아웃 재전송으로 대체");
      return;
    case frame::RC_SYNC_ERROR:
      LogInfo(kRed, "STX 에러. 재전송은 타임아웃 재전송으로 대체");
      return;
    default:
      TxRetransmission();
      return;
  }
}

}  // namespace corva
