// The loader's setup and finish responses read into records, and the rules that follow from
// them: the device's TETRA version and IMEI texts, what the setup's mode asks, and how an
// accepted finish ends the transfer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/frame.h"

namespace corva::transfer {

// The setup response body as the loader sent it.
struct SetupResponse {
  uint8_t mode = 0;
  char bootVersion[65] = {};  // the 64-byte field, NUL-terminated
  frame::Date dateA;
  uint8_t tetraVersion[16] = {};
  frame::Date dateB;
  uint8_t imei[16] = {};
};

// The record of a setup response body of `bodySize` bytes; none when the body is too short for
// it or its CRC is wrong (the check then fails like a bad header CRC).
std::optional<SetupResponse> ReadSetupResponse(const uint8_t* body, uint32_t bodySize);

// The device's TETRA version counts only when it is one of ours (it begins "ULT").
bool IsKnownTetraVersion(const uint8_t (&field)[16]);

// The rules of an accepted setup record: date B is cleared without a known TETRA version, date A
// without a valid boot version (`bootVersionValid`, the boot version parser's answer). Returns the
// device's TETRA version text: the field's, or "TETVer notKNOWN".
std::string SettleSetupResponse(SetupResponse* record, bool bootVersionValid);

// A 16-byte IMEI field: "unknown IMEI" when every byte is 0xFF, else its text up to a NUL.
std::string ImeiText(const uint8_t (&field)[16]);

// What the setup's mode byte asks for.
enum class SetupMode { Normal, Tetra, Invalid };
SetupMode SetupModeOf(uint8_t mode);

// The question before a TETRA image is written, with the device's and the image's versions and
// the device's last upgrade time (date B).
std::string TetraQuestion(const std::string& deviceVersion, const std::string& imageVersion, const frame::Date& last);

// The finish response body: the IMEI and 4 more bytes, kept as they came; a short body leaves
// the rest zero.
struct FinishResponse {
  uint8_t imei[16] = {};
  uint8_t extra[4] = {};
};
FinishResponse ReadFinishResponse(const uint8_t* body, uint32_t bodySize);

// An accepted finish with more images to come: which image is marked done and whether the
// sequence moves on now (a module package is verified by the module flow first).
struct SequenceStep {
  bool bootDone = false;
  bool stackDone = false;
  bool nextSequence = false;
};
SequenceStep AfterFinishInSequence(int32_t romType);

// An accepted finish that ends the run: the result line, the line of the final message and the
// message (from the string table). A stack written to a voice model in EMERGENCY mode asks
// for a reboot.
struct Completion {
  const char* resultLine = "";
  const char* messageLine = "";
  int messageId = 0;
};
Completion CompletionOf(int32_t romType, bool emergency, int32_t bootKind);

}  // namespace corva::transfer
