// The worker's side of the download frame: building a request in the one transmit buffer,
// checking a received unit, and the header log lines.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/upgrade_worker.h"

namespace corva {

namespace {

std::string HeaderLine(const frame::Header& h) {
  char line[128];
  const int n = std::snprintf(line, sizeof line, "cmd['%c'/'%x],Seg=%d,Body=%d,R_Body=%d,crc[0x%X]\n", h.cmd, h.code,
                              h.seg, static_cast<int>(h.body), static_cast<int>(h.rawBody), h.crc);
  return std::string(line, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof line) - 1)));
}

}  // namespace

bool CUpgradeWorker::SendRequestFrame(uint8_t cmd, uint16_t seg, const uint8_t* body, uint32_t bodySize,
                                      uint32_t rawSize, uint32_t* written) {
  uint8_t* const frameBytes = m_pcTxBuffer.get();
  frame::EncodeHeader(Tx_header, cmd, frame::PACKET_CMD_REQ, seg, bodySize, rawSize);
  std::memcpy(frameBytes, Tx_header, frame::kHeaderSize);
  // A segment is compressed straight into place; other bodies are copied behind the header.
  if (bodySize > 0 && body != frameBytes + frame::kHeaderSize) {
    std::memmove(frameBytes + frame::kHeaderSize, body, bodySize);
  }
  frameBytes[frame::kHeaderSize + bodySize] = frame::ETX;
  m_nTxFrameLength = bodySize + static_cast<uint32_t>(frame::kFrameOverhead);

  uint32_t count = 0;
  const bool ok = m_com.PortWrite(frameBytes, m_nTxFrameLength, &count);
  if (written) *written = count;
  // A segment whose write failed is reported by its own line and resent at once.
  if (ok || cmd != frame::CMD_WRITE) LogTxHeader(Tx_header);
  return ok;
}

bool CUpgradeWorker::RxCheckFrame(const uint8_t* unit, int length) {
  const size_t size = length > 0 ? static_cast<size_t>(length) : 0;
  // The header as received; a unit too short to hold one is checked as if zero-padded.
  std::memset(Rx_header, 0, sizeof Rx_header);
  std::memcpy(Rx_header, unit, std::min(size, sizeof Rx_header));
  LogRxHeader(Rx_header);
  m_nRxResult = frame::RC_OK;

  // One right byte of the two is enough.
  if (Rx_header[0] != frame::SYN && Rx_header[1] != frame::STX) {
    m_nRxResult = frame::RC_SYNC_ERROR;
    return true;
  }

  RxCheckCommand();
  if (m_nRxResult != frame::RC_OK) return true;

  const frame::Header h = frame::DecodeUnitHeader(Rx_header);
  m_nRxBody = h.body;
  m_nRxHeaderCrc = frame::Crc32(Rx_header + 1, 13);
  if (m_nRxHeaderCrc != h.crc) {
    m_nRxResult = frame::RC_HEADER_CRC_ERROR;
    return true;
  }

  const uint64_t etxOffset = frame::kUnitHeaderSize + uint64_t{m_nRxBody};
  if (etxOffset >= size || unit[etxOffset] != frame::ETX) {
    m_nRxResult = frame::RC_ETX_ERROR;
    return true;
  }

  switch (m_nRxCmd) {
    case frame::RSP_SETUP: return OnSetupResponse(unit, length);
    case frame::RSP_WRITE: return OnWriteResponse(unit, length);
    case frame::RSP_FINISH: return OnFinishResponse(unit, length);
    default: return true;
  }
}

void CUpgradeWorker::RxCheckCommand() {
  m_nRxCmd = Rx_header[2];
  m_nRxCode = Rx_header[3];
  const bool ok = m_nRxCode == frame::RC_OK;
  switch (m_nRxCmd) {
    case frame::CMD_DOWNLOADER:
      if (m_nRxCode != frame::PACKET_CMD_REQ) m_nRxResult = frame::RC_COMMAND_ERROR;
      break;
    case frame::RSP_DOWNLOADER:
    case frame::RSP_FINISH:
      if (!ok) m_nRxResult = frame::RC_COMMAND_ERROR;
      break;
    case frame::RSP_SETUP:
    case frame::RSP_WRITE:
      // The loader's own error becomes the result.
      if (!ok) m_nRxResult = m_nRxCode != 0 ? uint32_t{m_nRxCode} : uint32_t{frame::RC_UNDEFINED_ERROR};
      break;
    case frame::CMD_SETUP:
    case frame::CMD_WRITE:
      m_nRxResult = frame::RC_COMMAND_ERROR;
      break;
    default:
      m_nRxResult = frame::RC_UNDEFINED_ERROR;
      break;
  }
}

void CUpgradeWorker::LogTxHeader(const uint8_t* header) {
  WriteLog(HeaderLine(frame::DecodeHeader(header)), kTxColour, LOG_KIND_TX);
}

void CUpgradeWorker::LogRxHeader(const uint8_t* header) {
  const frame::Header h = frame::DecodeUnitHeader(header);
  WriteLog(HeaderLine(h), kRxColour, LOG_KIND_RX);
  if (h.code != frame::RC_OK) LogInfo(kRed, "Reason = %s\r\n", frame::ResultText(h.code));
}

}  // namespace corva
