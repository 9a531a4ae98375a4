#include "protocol/transfer_rules.h"

#include <algorithm>
#include <cstring>

#include "firmware/rom_types.h"
#include "strings/string_ids.h"

namespace corva::transfer {

namespace {
constexpr size_t kVersionFieldSize = 16;
}  // namespace

uint32_t WritePeriodMs(int32_t baudRate, uint32_t baseMs, uint32_t segmentSize) {
  const uint32_t bytesPerSecond = static_cast<uint32_t>(std::max(baudRate, 0)) / 8;
  if (bytesPerSecond > segmentSize) return baseMs;
  return segmentSize / std::max<uint32_t>(bytesPerSecond, 1) * baseMs;
}

SegmentSpan SegmentOf(uint32_t index, uint64_t imageSize, uint32_t segmentSize) {
  SegmentSpan span;
  span.offset = uint64_t{index} * segmentSize;
  span.inImage = span.offset < imageSize;
  if (span.inImage) span.length = static_cast<uint32_t>(std::min<uint64_t>(segmentSize, imageSize - span.offset));
  return span;
}

WriteStep NextWriteStep(uint32_t current, uint32_t total) {
  if (current == total) return WriteStep::Finish;
  if (current > total) return WriteStep::Overflow;
  return WriteStep::Segment;
}

void BuildSetupRequestBody(uint32_t segmentSize, uint64_t imageSize, uint8_t* body) {
  body[0] = 0;
  frame::PutLE32(body + 1, segmentSize);
  frame::PutLE64(body + 5, imageSize);
  frame::PutLE32(body + 13, frame::Crc32(body, 13));
}

void BuildFinishRequestBody(const FinishRequestInputs& in, uint8_t* body) {
  namespace fr = frame::finish_request;
  if (in.setupMode == 1) {
    std::memcpy(body + fr::kVersionA, in.deviceVersionA, kVersionFieldSize);
    frame::WriteUnpackedDate(in.deviceDateA, body + fr::kDateA);
    std::memcpy(body + fr::kVersionB, in.imageVersion, kVersionFieldSize);
    frame::WriteUnpackedDate(in.now, body + fr::kDateB);
  } else {
    std::memcpy(body + fr::kVersionA, in.imageVersion, kVersionFieldSize);
    frame::WriteUnpackedDate(in.now, body + fr::kDateA);
    std::memcpy(body + fr::kVersionB, in.deviceVersionB, kVersionFieldSize);
    frame::WriteUnpackedDate(in.deviceDateB, body + fr::kDateB);
  }
  frame::PutLE32(body + fr::kCrc, frame::Crc32(body, fr::kCrc));
}

ResponseWait ResponseWaitOf(uint8_t cmd) {
  switch (cmd) {
    case frame::CMD_SETUP: return ResponseWait::Setup;
    case frame::CMD_WRITE: return ResponseWait::Write;
    case frame::CMD_FINISH: return ResponseWait::Finish;
    default: return ResponseWait::None;
  }
}

bool ResendGivesUp(uint32_t retransmitCount) { return retransmitCount >= kRetransmitLimit; }

int GiveUpMessage(int32_t romType) { return romType == BOOT_ROM_TYPE ? IDS_BOOT_UPGRADE_FAIL : IDS_UPGRADE_FAIL; }

Reaction ReactionTo(uint32_t result, uint8_t cmd, int32_t romType, uint32_t retransmitCount) {
  switch (result) {
    case frame::RC_OK:
      if (cmd == frame::RSP_SETUP || cmd == frame::RSP_WRITE) return Reaction::NextWrite;
      if (cmd == frame::RSP_FINISH) return romType == RM5200_ROM_TYPE ? Reaction::AwaitModuleRestart : Reaction::None;
      return Reaction::Resend;
    case frame::RC_SEG_ERROR:
      // Past the limit the write time-out gives up.
      return retransmitCount < kRetransmitLimit ? Reaction::WriteRequestedSegment : Reaction::None;
    case frame::RC_ETX_ERROR: return Reaction::LogEtxError;
    case frame::RC_SYNC_ERROR: return Reaction::LogSyncError;
    default: return Reaction::Resend;
  }
}

}  // namespace corva::transfer
