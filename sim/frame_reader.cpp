#include "sim/frame_reader.h"

#include <algorithm>

namespace corva::sim {

namespace {
constexpr uint8_t kSync[3] = {frame::SYN, frame::SYN, frame::STX};
}

void FrameReader::Feed(const uint8_t* data, size_t size) {
  // Keep the buffer from creeping: drop what has been consumed before growing it.
  if (head_ > 0 && head_ >= buffer_.size() / 2) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(head_));
    head_ = 0;
  }
  buffer_.insert(buffer_.end(), data, data + size);
}

void FrameReader::Reset() {
  skipped_ += Available();
  buffer_.clear();
  head_ = 0;
}

void FrameReader::Consume(size_t n) {
  head_ += n;
  if (head_ == buffer_.size()) {
    buffer_.clear();
    head_ = 0;
  }
}

bool FrameReader::Next(Event* event) {
  const uint8_t* begin = buffer_.data() + head_;
  const uint8_t* end = buffer_.data() + buffer_.size();
  const uint8_t* sync = std::search(begin, end, kSync, kSync + 3);
  if (sync == end) {
    // Keep a tail that may be the start of a sync split across reads.
    size_t keep = 0;
    if (Available() >= 1 && end[-1] == frame::SYN) keep = (Available() >= 2 && end[-2] == frame::SYN) ? 2 : 1;
    skipped_ += Available() - keep;
    Consume(Available() - keep);
    return false;
  }
  if (sync != begin) {
    skipped_ += static_cast<size_t>(sync - begin);
    Consume(static_cast<size_t>(sync - begin));
  }
  if (Available() < frame::kHeaderSize) return false;

  const uint8_t* p = buffer_.data() + head_;
  *event = Event{};
  event->header = frame::DecodeHeader(p);
  if (frame::Crc32(p + 2, 13) != event->header.crc) {
    event->result = Result::BadHeaderCrc;
    Consume(3);  // hunt again right behind this sync
    return true;
  }
  const uint32_t body = event->header.body;
  if (body > maxBody_) {
    event->result = Result::TooLarge;
    Consume(frame::kHeaderSize);
    return true;
  }
  if (Available() < body + frame::kFrameOverhead) return false;
  if (p[frame::kHeaderSize + body] != frame::ETX) {
    // The frame does not end where its header says: the body may hold the next real frame.
    event->result = Result::BadEtx;
    Consume(frame::kHeaderSize);
    return true;
  }
  event->result = Result::Frame;
  event->body.assign(p + frame::kHeaderSize, p + frame::kHeaderSize + body);
  Consume(body + frame::kFrameOverhead);
  return true;
}

}  // namespace corva::sim
