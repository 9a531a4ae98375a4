// Cuts request frames out of the byte stream a loader receives. It hunts for SYN SYN STX, trusts
// a header only when its CRC holds, and takes the body only when ETX follows it; what fails is
// reported so the loader can answer it, and the hunt goes on right behind the failed part.
#pragma once

#include <cstdint>
#include <vector>

#include "protocol/frame.h"

namespace corva::sim {

class FrameReader {
 public:
  enum class Result {
    Frame,         // a whole frame with a good header CRC and ETX
    BadHeaderCrc,  // the header's CRC does not hold (its fields are only a guess)
    TooLarge,      // a good header announcing more body than a loader takes
    BadEtx,        // no ETX where the header says the frame ends
  };
  struct Event {
    Result result = Result::Frame;
    frame::Header header;
    std::vector<uint8_t> body;  // Frame only
  };

  explicit FrameReader(size_t maxBody = frame::kCompressRoom) : maxBody_(maxBody) {}

  void Feed(const uint8_t* data, size_t size);
  // The next complete event, false when more bytes are needed.
  bool Next(Event* event);
  // Part of a frame is buffered.
  bool Pending() const { return head_ < buffer_.size(); }
  void Reset();
  // Bytes dropped while hunting for the sync (noise, the rest of a broken frame).
  size_t skipped() const { return skipped_; }

 private:
  size_t Available() const { return buffer_.size() - head_; }
  void Consume(size_t n);

  size_t maxBody_;
  std::vector<uint8_t> buffer_;
  size_t head_ = 0;
  size_t skipped_ = 0;
};

}  // namespace corva::sim
