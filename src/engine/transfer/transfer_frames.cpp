// The worker's side of the download frame: building a request in the one transmit buffer,
// checking a received unit, and the header log lines.
#include <cstring>

#include "engine/upgrade_worker.h"
#include "protocol/frame_check.h"

namespace corva {

bool CUpgradeWorker::SendRequestFrame(uint8_t cmd, uint16_t seg, const uint8_t* body, uint32_t bodySize,
                                      uint32_t rawSize, uint32_t* written) {
  uint8_t* const frameBytes = m_pcTxBuffer.get();
  // A segment is compressed straight into place; other bodies are copied behind the header.
  m_nTxFrameLength =
      static_cast<uint32_t>(frame::EncodeFrame(frameBytes, cmd, frame::PACKET_CMD_REQ, seg, body, bodySize, rawSize));
  std::memcpy(Tx_header, frameBytes, frame::kHeaderSize);

  uint32_t count = 0;
  const bool ok = m_com.PortWrite(frameBytes, m_nTxFrameLength, &count);
  if (written) *written = count;
  // A segment whose write failed is reported by its own line and resent at once.
  if (ok || cmd != frame::CMD_WRITE) LogTxHeader(Tx_header);
  return ok;
}

bool CUpgradeWorker::RxCheckFrame(const uint8_t* unit, int length) {
  const size_t size = length > 0 ? static_cast<size_t>(length) : 0;
  frame::RecordUnitHeader(unit, size, Rx_header);
  LogRxHeader(Rx_header);

  const frame::UnitCheck check = frame::CheckUnit(Rx_header, unit, size);
  m_nRxResult = check.result;
  if (check.commandRead) {
    m_nRxCmd = check.cmd;
    m_nRxCode = check.code;
  }
  if (check.bodyRead) {
    m_nRxBody = check.body;
    m_nRxHeaderCrc = check.headerCrc;
  }
  if (m_nRxResult != frame::RC_OK) return true;

  switch (m_nRxCmd) {
    case frame::RSP_SETUP: return OnSetupResponse(unit, length);
    case frame::RSP_WRITE: return OnWriteResponse(unit, length);
    case frame::RSP_FINISH: return OnFinishResponse(unit, length);
    default: return true;
  }
}

void CUpgradeWorker::LogTxHeader(const uint8_t* header) {
  WriteLog(frame::HeaderLogLine(frame::DecodeHeader(header)), kTxColour, LOG_KIND_TX);
}

void CUpgradeWorker::LogRxHeader(const uint8_t* header) {
  const frame::Header h = frame::DecodeUnitHeader(header);
  WriteLog(frame::HeaderLogLine(h), kRxColour, LOG_KIND_RX);
  if (h.code != frame::RC_OK) LogInfo(kRed, "Reason = %s\r\n", frame::ResultText(h.code));
}

}  // namespace corva
