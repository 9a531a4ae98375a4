// The checks of a received frame unit and the header's log line, as functions over bytes: the
// worker records what they find and logs it, the tests call them directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/frame.h"

namespace corva::frame {

// The first 18 bytes of a unit as the check sees them: a unit too short to hold a header is
// read as if zero-padded.
void RecordUnitHeader(const uint8_t* unit, size_t size, uint8_t (&header)[kUnitHeaderSize]);

// The command check of a received header: RC_OK when the letter and its code byte pass, else the
// result code they lead to ('s' and 'w' pass on the loader's own error code, 0 as
// RC_UNDEFINED_ERROR).
uint32_t CheckCommand(uint8_t cmd, uint8_t code);

// What the checks of one unit found, in their order: sync, command, header CRC, ETX. The first
// failing check decides the result; the fields of a later check are not read.
struct UnitCheck {
  uint32_t result = RC_OK;
  bool commandRead = false;  // the sync check passed: `cmd` and `code` hold the header's
  bool bodyRead = false;     // the command check passed: `body` and `headerCrc` are read
  uint8_t cmd = 0;
  uint8_t code = 0;
  uint32_t body = 0;
  uint32_t headerCrc = 0;    // computed over the received STX .. R_Body
};
// `header` as RecordUnitHeader left it; `unit` and `size` the whole unit, for the ETX.
UnitCheck CheckUnit(const uint8_t (&header)[kUnitHeaderSize], const uint8_t* unit, size_t size);

// "cmd['%c'/'%x],Seg=%d,Body=%d,R_Body=%d,crc[0x%X]\n" for a header, sent or received.
std::string HeaderLogLine(const Header& header);

}  // namespace corva::frame
