// Small builders for the simulator's tests: images with a BSP text and a version text, a module
// package, and the host's request frames.
#pragma once

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "pack/pack.h"
#include "protocol/frame.h"

namespace corva::sim::test {

// An image of `size` bytes with its BSP text and, unless `version` is empty, the marker and the
// version text; the rest compresses only in part.
inline std::vector<uint8_t> MakeImage(size_t size, const std::string& bsp, const std::string& version,
                                      uint32_t seed = 7) {
  pack::ImageSpec spec;
  spec.bsp = bsp;
  spec.version = version;
  spec.marker = !version.empty();
  spec.size = size;
  spec.seed = seed;
  return pack::MakeImage(spec);
}

// "rm5200.zip" whose ramdisk carries the information block with `moduleVersion`; `ramdiskSize`
// pads the ramdisk so the package spans several segments.
inline std::vector<uint8_t> MakeModulePackage(const std::string& moduleVersion, size_t ramdiskSize = 1000) {
  pack::ModuleSpec spec;
  spec.versionText = moduleVersion;
  spec.ramdiskSize = ramdiskSize;
  spec.payload = pack::Payload::Random;
  return pack::MakeModuleArchive(spec);
}

inline std::vector<uint8_t> Frame(uint8_t cmd, uint16_t seg, const std::vector<uint8_t>& body, uint32_t raw) {
  std::vector<uint8_t> out(body.size() + frame::kFrameOverhead);
  frame::EncodeFrame(out.data(), cmd, frame::PACKET_CMD_REQ, seg, body.data(), static_cast<uint32_t>(body.size()), raw);
  return out;
}

inline std::vector<uint8_t> SetupRequest(uint64_t imageSize, uint32_t segmentSize = 65536) {
  std::vector<uint8_t> body(frame::kSetupRequestBodySize, 0);
  frame::PutLE32(body.data() + 1, segmentSize);
  frame::PutLE64(body.data() + 5, imageSize);
  frame::PutLE32(body.data() + 13, frame::Crc32(body.data(), 13));
  return Frame(frame::CMD_SETUP, 0, body, frame::kSetupRequestBodySize);
}

inline std::vector<uint8_t> Segment(const std::vector<uint8_t>& image, uint32_t seg) {
  const size_t start = size_t{seg} * 65536;
  const size_t length = std::min<size_t>(65536, image.size() - start);
  return {image.begin() + static_cast<long>(start), image.begin() + static_cast<long>(start + length)};
}

inline std::vector<uint8_t> Compressed(const std::vector<uint8_t>& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<uint8_t> out(size);
  compress(out.data(), &size, data.data(), static_cast<uLong>(data.size()));
  out.resize(size);
  return out;
}

inline std::vector<uint8_t> WriteRequest(const std::vector<uint8_t>& image, uint32_t seg) {
  const auto segment = Segment(image, seg);
  return Frame(frame::CMD_WRITE, static_cast<uint16_t>(seg), Compressed(segment), static_cast<uint32_t>(segment.size()));
}

inline std::vector<uint8_t> FinishRequest() {
  std::vector<uint8_t> body(frame::kFinishRequestBodySize, 0);
  std::memcpy(body.data(), "1.0.27", 6);
  frame::WriteUnpackedDate(frame::Date{2026, 12, 15, 9, 30, 0}, body.data() + frame::finish_request::kDateA);
  frame::PutLE32(body.data() + 46, frame::Crc32(body.data(), 46));
  return Frame(frame::CMD_FINISH, 0, body, frame::kFinishRequestBodySize);
}

inline uint32_t Segments(size_t imageSize) { return static_cast<uint32_t>((imageSize + 65535) / 65536); }

}  // namespace corva::sim::test
