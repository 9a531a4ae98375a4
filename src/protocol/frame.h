// The download frame, identical in both directions (all fields little-endian):
//
//   0  SYN 0x96   1  SYN 0x96   2  STX 0x82   3  cmd   4  code   5  seg (16)
//   7  Body (32): body bytes that follow   11  R_Body (32): length before compression
//   15 crc (32): CRC-32 of offsets 2..14   19  body   19+Body  ETX 0x83
//
// Pure functions only: they build into and read from byte buffers, so the engine, the device
// simulator and the tests share one codec.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corva::frame {

constexpr uint8_t SYN = 0x96;
constexpr uint8_t STX = 0x82;
constexpr uint8_t ETX = 0x83;

constexpr size_t kHeaderSize = 19;     // SYN SYN STX cmd code seg Body R_Body crc
constexpr size_t kUnitHeaderSize = 18; // a received unit starts at the second SYN
constexpr size_t kFrameOverhead = 20;  // header and ETX
constexpr size_t kCompressRoom = 131072;
constexpr size_t kTxBufferSize = kHeaderSize + kCompressRoom + 1;

// Command letters.
constexpr uint8_t CMD_SETUP = 'S';
constexpr uint8_t CMD_WRITE = 'W';
constexpr uint8_t CMD_FINISH = 'F';
constexpr uint8_t RSP_SETUP = 's';
constexpr uint8_t RSP_WRITE = 'w';
constexpr uint8_t RSP_FINISH = 'f';
constexpr uint8_t CMD_DOWNLOADER = 'D';
constexpr uint8_t RSP_DOWNLOADER = 'd';

// Result codes: the loader's `code` byte, and the ones the engine sets for a failed check.
enum ResultCode : uint32_t {
  PACKET_CMD_REQ = 0xB0,
  RC_OK = 0xC0,
  RC_PARSE_ERROR = 0xC1,
  RC_HEADER_CRC_ERROR = 0xC2,
  RC_UNCOMPRESS_ERROR = 0xC3,
  RC_SYNC_ERROR = 0xC4,
  RC_ETX_ERROR = 0xC5,
  RC_COMMAND_ERROR = 0xC6,
  RC_UNDEFINED_ERROR = 0xC7,
  RC_SIZE_ERROR = 0xC8,
  RC_FLASH_ERASE_ERROR = 0xC9,
  RC_FLASH_WRITE_ERROR = 0xCA,
  RC_SEG_ERROR = 0xCB,
  RC_TOTAL_SIZE_ERROR = 0xCD,
  RC_BLOCK_SIZE_ERROR = 0xCE,
  RC_SETUP_MODE_ERROR = 0xCF,
};

// The log text of a received code ("" for RC_OK).
const char* ResultText(uint32_t code);

// zlib's crc32 started from 0.
uint32_t Crc32(const uint8_t* data, size_t size);

inline void PutLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutLE64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t GetLE64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

struct Header {
  uint8_t cmd = 0;
  uint8_t code = 0;
  uint16_t seg = 0;
  uint32_t body = 0;
  uint32_t rawBody = 0;
  uint32_t crc = 0;
};

// Writes the 19 header bytes with their CRC; returns the CRC.
uint32_t EncodeHeader(uint8_t* out, uint8_t cmd, uint8_t code, uint16_t seg, uint32_t body, uint32_t rawBody);
// Lays a whole frame into `out` (room for bodySize + 20): header, body, ETX. Returns its length.
// `body` may already sit at out + 19 (built in place).
size_t EncodeFrame(uint8_t* out, uint8_t cmd, uint8_t code, uint16_t seg, const uint8_t* body, uint32_t bodySize,
                   uint32_t rawSize);
// Header fields of a frame that starts at its first SYN.
Header DecodeHeader(const uint8_t* frame);
// Header fields of a received unit, which starts at the second SYN (offsets one lower).
Header DecodeUnitHeader(const uint8_t* unit);

// Dates of the setup response (packed, 5 bytes) and the finish request (unpacked, 7 bytes).
struct Date {
  uint16_t year = 0;  // 14 bits
  uint8_t month = 0;  // 4 bits
  uint8_t day = 0;    // 5 bits
  uint8_t hour = 0;   // 5 bits
  uint8_t minute = 0; // 6 bits
  uint8_t second = 0; // 6 bits
};
constexpr size_t kPackedDateSize = 5;
constexpr size_t kUnpackedDateSize = 7;
// The 40 bits read as a little-endian number: year 0-13, month 14-17, day 18-22, hour 23-27,
// minute 28-33, second 34-39.
Date ReadPackedDate(const uint8_t* packed);
void WritePackedDate(const Date& date, uint8_t* packed);
// A 16-bit year unit (low 14 bits used), then one byte each for month, day, hour, minute, second;
// only the bits of each field are kept, the higher bits of every unit are 0.
void WriteUnpackedDate(const Date& date, uint8_t* out);
Date ReadUnpackedDate(const uint8_t* in);

// Bodies.
constexpr uint32_t kSetupRequestBodySize = 17;   // 0, segment size, image size, CRC
constexpr uint32_t kSetupResponseBodySize = 111; // mode, boot version, date A, TETRA, date B, IMEI, CRC
constexpr uint32_t kFinishRequestBodySize = 50;  // version A, date A, version B, date B, CRC
constexpr uint32_t kFinishResponseBodySize = 20; // IMEI and 4 bytes

namespace setup_response {
constexpr size_t kMode = 0;
constexpr size_t kBootVersion = 1;  // 64 bytes
constexpr size_t kDateA = 65;
constexpr size_t kTetraVersion = 70; // 16 bytes
constexpr size_t kDateB = 86;
constexpr size_t kImei = 91;  // 16 bytes
constexpr size_t kCrc = 107;
}  // namespace setup_response

namespace finish_request {
constexpr size_t kVersionA = 0;  // 16 bytes
constexpr size_t kDateA = 16;
constexpr size_t kVersionB = 23;  // 16 bytes
constexpr size_t kDateB = 39;
constexpr size_t kCrc = 46;
}  // namespace finish_request

}  // namespace corva::frame
