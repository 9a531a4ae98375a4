/*
 * Judges one received unit in stages and reports the first failure as a result code.
 * RecordUnitHeader must run first: it makes the fixed 18-byte copy that CheckUnit reads its header
 * fields from, while the unit itself is touched only for the ETX. CheckUnit passes the letter and
 * code to CheckCommand before it computes the CRC, so a rejected command returns with the body
 * fields unread.
 */
#include "protocol/frame_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace corva::frame {

void RecordUnitHeader(const uint8_t* unit, size_t size, uint8_t (&header)[kUnitHeaderSize]) {
  // Cleared first so a short or null unit leaves zeros, not old bytes; an all-zero header then
  // fails the sync check.
  std::memset(header, 0, sizeof header);
  if (unit != nullptr) std::memcpy(header, unit, std::min(size, sizeof header));
}

uint32_t CheckCommand(uint8_t cmd, uint8_t code) {
  const bool ok = code == RC_OK;
  switch (cmd) {
    case CMD_DOWNLOADER: return code == PACKET_CMD_REQ ? uint32_t{RC_OK} : uint32_t{RC_COMMAND_ERROR};
    case RSP_DOWNLOADER:
    case RSP_FINISH: return ok ? uint32_t{RC_OK} : uint32_t{RC_COMMAND_ERROR};
    case RSP_SETUP:
    case RSP_WRITE:
      // The loader's own error becomes the result.
      if (ok) return RC_OK;
      return code != 0 ? uint32_t{code} : uint32_t{RC_UNDEFINED_ERROR};
    case CMD_SETUP:
    case CMD_WRITE: return RC_COMMAND_ERROR;
    default: return RC_UNDEFINED_ERROR;
  }
}

UnitCheck CheckUnit(const uint8_t (&header)[kUnitHeaderSize], const uint8_t* unit, size_t size) {
  UnitCheck check;
  // One right byte of the two is enough.
  if (header[0] != SYN && header[1] != STX) {
    check.result = RC_SYNC_ERROR;
    return check;
  }

  check.commandRead = true;
  check.cmd = header[2];
  check.code = header[3];
  check.result = CheckCommand(check.cmd, check.code);
  if (check.result != RC_OK) return check;

  const Header h = DecodeUnitHeader(header);
  check.bodyRead = true;
  check.body = h.body;
  // header + 1 is STX, so these are the same 13 bytes EncodeHeader covers from out + 2.
  check.headerCrc = Crc32(header + 1, 13);
  if (check.headerCrc != h.crc) {
    check.result = RC_HEADER_CRC_ERROR;
    return check;
  }

  // Summed in 64 bits: a body length of 0xFFFFFFFF would wrap to offset 17 in 32 bits and slip
  // past the size test.
  const uint64_t etxOffset = kUnitHeaderSize + uint64_t{check.body};
  if (unit == nullptr || etxOffset >= size || unit[etxOffset] != ETX) check.result = RC_ETX_ERROR;
  return check;
}

std::string HeaderLogLine(const Header& h) {
  char line[128];
  const int n = std::snprintf(line, sizeof line, "cmd['%c'/'%x],Seg=%d,Body=%d,R_Body=%d,crc[0x%X]\n", h.cmd, h.code,
                              h.seg, static_cast<int>(h.body), static_cast<int>(h.rawBody), h.crc);
  // snprintf returns the untruncated length, or a negative value on error, hence the clamp to
  // 0..127.
  return std::string(line, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof line) - 1)));
}

}  // namespace corva::frame
