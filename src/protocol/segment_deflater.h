// One zlib deflate stream kept for the life of the worker: a segment is compressed exactly as
// zlib's compress2 at the default level would (a zlib stream with header and Adler-32), but the
// stream's buffers are allocated once instead of once per segment.
#pragma once

#include <cstdint>

struct z_stream_s;

namespace corva {

class SegmentDeflater {
 public:
  SegmentDeflater();
  ~SegmentDeflater();
  SegmentDeflater(const SegmentDeflater&) = delete;
  SegmentDeflater& operator=(const SegmentDeflater&) = delete;

  // Compresses `size` bytes into `out` (room for `room` bytes). False when the stream could not
  // be set up (no memory) or the result does not fit; `*outSize` is then 0.
  bool Compress(const uint8_t* data, uint32_t size, uint8_t* out, uint32_t room, uint32_t* outSize);

 private:
  z_stream_s* stream_ = nullptr;  // null when deflateInit failed
};

}  // namespace corva
