/*
 * Builds and reads the download frame: header, optional body, closing ETX, all in buffers the
 * caller supplies. EncodeFrame has EncodeHeader lay down the fields and their CRC, then adds the
 * body and ETX; the decoders only pick fields out and compare no CRC. Nothing here checks a
 * buffer's length, so callers must have room and enough bytes beforehand. The date functions
 * convert between the Date struct and its two wire layouts, and ResultText turns a code into log
 * text.
 */
#include "protocol/frame.h"

#include <zlib.h>

#include <cstring>

namespace corva::frame {

// Takes a plain uint32_t, so a raw received byte can be passed; values without a case, such as 0
// or 0xCC, get the default text.
const char* ResultText(uint32_t code) {
  switch (code) {
    case PACKET_CMD_REQ: return "PACKET_CMD_REQ received !!!";
    case RC_OK: return "";
    case RC_PARSE_ERROR: return "received data parsing error !!!";
    case RC_HEADER_CRC_ERROR: return "received header crc error !!!";
    case RC_UNCOMPRESS_ERROR: return "scp_uncompress error !!!";
    case RC_SYNC_ERROR: return "SYN/STX header error !!!";
    case RC_ETX_ERROR: return "ETX header error !!!";
    case RC_COMMAND_ERROR: return "command header error !!!";
    case RC_UNDEFINED_ERROR: return "undefined error !!!";
    case RC_SIZE_ERROR: return "RC_SIZE_ERROR received !!!";
    case RC_FLASH_ERASE_ERROR: return "RC_FLASH_ERASE_ERROR received !!!";
    case RC_FLASH_WRITE_ERROR: return "RC_FLASH_WRITE_ERROR received !!!";
    case RC_SEG_ERROR: return "RC_SEG_ERROR received !!!";
    case RC_TOTAL_SIZE_ERROR: return "RC_TOTAL_SIZE_ERROR received !!!";
    case RC_BLOCK_SIZE_ERROR: return "RC_BLOCK_SIZE_ERROR received !!!";
    case RC_SETUP_MODE_ERROR: return "RC_SETUP_MODE_ERROR received !!!";
    default: return "이상한 에러, 확인요망 !!!";
  }
}

uint32_t Crc32(const uint8_t* data, size_t size) {
  // With a null buffer zlib returns its starting value, so a size of 0 yields 0.
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes at most a uInt at a time.
  while (size > 0) {
    const uInt chunk = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
    crc = crc32(crc, data, chunk);
    data += chunk;
    size -= chunk;
  }
  return static_cast<uint32_t>(crc);
}

uint32_t EncodeHeader(uint8_t* out, uint8_t cmd, uint8_t code, uint16_t seg, uint32_t body, uint32_t rawBody) {
  out[0] = SYN;
  out[1] = SYN;
  out[2] = STX;
  out[3] = cmd;
  out[4] = code;
  PutLE16(out + 5, seg);
  PutLE32(out + 7, body);
  PutLE32(out + 11, rawBody);
  // Must follow the field writes, as it covers STX through R_Body. Both SYNs stay outside, so a
  // receiver that lost the first one can still verify it.
  const uint32_t crc = Crc32(out + 2, 13);
  PutLE32(out + 15, crc);
  return crc;
}

size_t EncodeFrame(uint8_t* out, uint8_t cmd, uint8_t code, uint16_t seg, const uint8_t* body, uint32_t bodySize,
                   uint32_t rawSize) {
  EncodeHeader(out, cmd, code, seg, bodySize, rawSize);
  if (bodySize > 0 && body != out + kHeaderSize) std::memmove(out + kHeaderSize, body, bodySize);
  // A 17-byte body puts ETX at offset 36 and gives a 37-byte frame.
  out[kHeaderSize + bodySize] = ETX;
  return bodySize + kFrameOverhead;
}

// Skipping the first SYN turns frame offsets into unit offsets.
Header DecodeHeader(const uint8_t* frame) { return DecodeUnitHeader(frame + 1); }

Header DecodeUnitHeader(const uint8_t* unit) {
  Header h;
  h.cmd = unit[2];
  h.code = unit[3];
  h.seg = GetLE16(unit + 4);
  h.body = GetLE32(unit + 6);
  h.rawBody = GetLE32(unit + 10);
  h.crc = GetLE32(unit + 14);
  return h;
}

Date ReadPackedDate(const uint8_t* p) {
  uint64_t bits = 0;
  // Starts at the last byte so that p[0] ends up lowest: E8 47 45 00 00 becomes 0x4547E8, which is
  // 2024-05-17 00:00:00.
  for (int i = 4; i >= 0; --i) bits = (bits << 8) | p[i];
  Date d;
  d.year = static_cast<uint16_t>(bits & 0x3FFF);
  d.month = static_cast<uint8_t>((bits >> 14) & 0xF);
  d.day = static_cast<uint8_t>((bits >> 18) & 0x1F);
  d.hour = static_cast<uint8_t>((bits >> 23) & 0x1F);
  d.minute = static_cast<uint8_t>((bits >> 28) & 0x3F);
  d.second = static_cast<uint8_t>((bits >> 34) & 0x3F);
  return d;
}

void WritePackedDate(const Date& d, uint8_t* p) {
  // Widened to 64 bits because the seconds reach bit 39. Each mask keeps an oversized value out of
  // its neighbour: month 17 is stored as 1.
  const uint64_t bits = (uint64_t{d.year} & 0x3FFF) | ((uint64_t{d.month} & 0xF) << 14) |
                        ((uint64_t{d.day} & 0x1F) << 18) | ((uint64_t{d.hour} & 0x1F) << 23) |
                        ((uint64_t{d.minute} & 0x3F) << 28) | ((uint64_t{d.second} & 0x3F) << 34);
  for (int i = 0; i < 5; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
}

void WriteUnpackedDate(const Date& d, uint8_t* out) {
  PutLE16(out, static_cast<uint16_t>(d.year & 0x3FFF));
  out[2] = d.month & 0xF;
  out[3] = d.day & 0x1F;
  out[4] = d.hour & 0x1F;
  out[5] = d.minute & 0x3F;
  out[6] = d.second & 0x3F;
}

// Masks drop stray high bits but do not check ranges, so month 0 or 15 comes through as is.
Date ReadUnpackedDate(const uint8_t* in) {
  Date d;
  d.year = static_cast<uint16_t>(GetLE16(in) & 0x3FFF);
  d.month = in[2] & 0xF;
  d.day = in[3] & 0x1F;
  d.hour = in[4] & 0x1F;
  d.minute = in[5] & 0x3F;
  d.second = in[6] & 0x3F;
  return d;
}

}  // namespace corva::frame
