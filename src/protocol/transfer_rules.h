// The rules of the image transfer as functions over plain values: which frame goes next, the
// request bodies, the response periods, and what a checked response or a resend leads to. The
// worker gathers its counters, asks these, and does the sending, timing and logging.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/frame.h"

namespace corva::transfer {

// A frame goes out at most this many times more than once; the next resend request gives up.
constexpr uint32_t kRetransmitLimit = 7;
// Bases of the write response's period: after a segment, and after its resend.
constexpr uint32_t kWriteResponseBaseMs = 30000;
constexpr uint32_t kResendWriteBaseMs = 6000;
// The room a compressed segment gets behind the header.
constexpr uint32_t kCompressRoom = static_cast<uint32_t>(frame::kCompressRoom);

// The write response's period at `baudRate`: long enough for a whole segment of `segmentSize`
// bytes on the line. `baseMs` up to a line that carries more than a segment a second, else
// (segment / bytes per second) x `baseMs`.
uint32_t WritePeriodMs(int32_t baudRate, uint32_t baseMs, uint32_t segmentSize);

// Segment `index` of an image of `imageSize` bytes in segments of `segmentSize`: where it starts
// and how long it is. Outside the image (`inImage` false) its length is 0.
struct SegmentSpan {
  uint64_t offset = 0;
  uint32_t length = 0;
  bool inImage = false;
};
SegmentSpan SegmentOf(uint32_t index, uint64_t imageSize, uint32_t segmentSize);

// What a write request sends with `current` segments answered of `total`: the segment, the
// finish request once all are answered, or nothing (a count beyond the image).
enum class WriteStep { Segment, Finish, Overflow };
WriteStep NextWriteStep(uint32_t current, uint32_t total);

// The setup request's 17 bytes: 0, the segment size, the image size (64 bits), the CRC of the 13
// before it.
void BuildSetupRequestBody(uint32_t segmentSize, uint64_t imageSize, uint8_t* body);

// The finish request's 50 bytes. Mode 1 of the setup response (a TETRA image) keeps the device's
// record A and writes the image's version with `now` as record B; any other mode writes record A
// and keeps the device's TETRA record B. Version fields are 16 bytes each.
struct FinishRequestInputs {
  uint8_t setupMode = 0;
  const void* deviceVersionA = nullptr;  // the setup response's boot version
  frame::Date deviceDateA;
  const void* deviceVersionB = nullptr;  // the setup response's TETRA version
  frame::Date deviceDateB;
  const void* imageVersion = nullptr;    // the image's version text
  frame::Date now;
};
void BuildFinishRequestBody(const FinishRequestInputs& inputs, uint8_t* body);

// The response a request of command letter `cmd` waits for (the timer it arms).
enum class ResponseWait { None, Setup, Write, Finish };
ResponseWait ResponseWaitOf(uint8_t cmd);

// A resend request after `retransmitCount` resends gives up the run.
bool ResendGivesUp(uint32_t retransmitCount);
// The message a run given up ends with: the bootloader's failure for a bootloader image.
int GiveUpMessage(int32_t romType);

// What the worker does after the check of a received unit (and its response handling) left
// `result` for command letter `cmd`.
enum class Reaction {
  NextWrite,              // an accepted setup or write response: the first or next segment
  AwaitModuleRestart,     // an accepted finish of the module package: the module restarts
  None,                   // an accepted finish of another image, or a segment error past the limit
  WriteRequestedSegment,  // the loader named the segment it wants
  LogEtxError,            // the time-out resends
  LogSyncError,           // the time-out resends
  Resend,                 // the last frame again, now
};
Reaction ReactionTo(uint32_t result, uint8_t cmd, int32_t romType, uint32_t retransmitCount);

}  // namespace corva::transfer
