#include "protocol/segment_deflater.h"

#include <zlib.h>

#include <new>

namespace corva {

SegmentDeflater::SegmentDeflater() {
  auto* stream = new (std::nothrow) z_stream{};
  if (stream == nullptr) return;
  if (deflateInit(stream, Z_DEFAULT_COMPRESSION) != Z_OK) {
    delete stream;
    return;
  }
  stream_ = stream;
}

SegmentDeflater::~SegmentDeflater() {
  if (stream_ == nullptr) return;
  deflateEnd(stream_);
  delete stream_;
}

bool SegmentDeflater::Compress(const uint8_t* data, uint32_t size, uint8_t* out, uint32_t room, uint32_t* outSize) {
  *outSize = 0;
  if (stream_ == nullptr || deflateReset(stream_) != Z_OK) return false;
  stream_->next_in = const_cast<Bytef*>(data);
  stream_->avail_in = size;
  stream_->next_out = out;
  stream_->avail_out = room;
  // All input at once with Z_FINISH: the same stream compress2 produces.
  if (deflate(stream_, Z_FINISH) != Z_STREAM_END) return false;
  *outSize = static_cast<uint32_t>(stream_->total_out);
  return true;
}

}  // namespace corva
