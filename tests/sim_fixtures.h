// Small builders for the simulator's tests: images with a BSP text and a version text, a module
// package, and the host's request frames.
#pragma once

#include <minizip/zip.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "protocol/frame.h"

namespace corva::sim::test {

constexpr const char* kVersionMarker = "15a82b0b-4b06-40ce-a9be-46547918955f";

// An image of `size` bytes: the BSP text at offset 85, the version marker and its text at 4096,
// and bytes that compress only in part elsewhere.
inline std::vector<uint8_t> MakeImage(size_t size, const std::string& bsp, const std::string& version,
                                      uint32_t seed = 7) {
  std::vector<uint8_t> image(size);
  uint32_t x = seed;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    image[i] = (i / 512) % 2 ? static_cast<uint8_t>(x >> 24) : static_cast<uint8_t>(i);
  }
  auto put = [&](size_t at, const std::string& text) {
    if (at + text.size() + 1 > size) return;
    std::memcpy(image.data() + at, text.data(), text.size());
    image[at + text.size()] = 0;
  };
  put(85, bsp);
  if (!version.empty()) put(4096, kVersionMarker + version);
  return image;
}

inline std::vector<uint8_t> Gzip(const std::vector<uint8_t>& data) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> out(deflateBound(&z, data.size()) + 32);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// "rm5200.zip": a zip holding "ramdisk.platform.gz" whose content carries the information block
// with `moduleVersion`; `ramdiskSize` pads the ramdisk so the package spans several segments.
inline std::vector<uint8_t> MakeModulePackage(const std::string& moduleVersion, size_t ramdiskSize = 1000) {
  std::vector<uint8_t> ramdisk(ramdiskSize);
  uint32_t x = 99;
  for (auto& b : ramdisk) b = static_cast<uint8_t>((x = x * 69069u + 1u) >> 24);
  const std::string info = std::string("CORVAdockRM5200MeridoxInformation") + "  " + moduleVersion;
  std::vector<uint8_t> block(info.begin(), info.end());
  block.resize(33 + 100, 0);
  ramdisk.insert(ramdisk.begin() + static_cast<long>(ramdisk.size() / 2), block.begin(), block.end());
  const std::vector<uint8_t> gz = Gzip(ramdisk);

  char path[] = "/tmp/sim_rm5200_XXXXXX";
  const int fd = mkstemp(path);
  close(fd);
  zipFile zip = zipOpen(path, APPEND_STATUS_CREATE);
  zipOpenNewFileInZip(zip, "ramdisk.platform.gz", nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                      Z_DEFAULT_COMPRESSION);
  zipWriteInFileInZip(zip, gz.data(), static_cast<unsigned>(gz.size()));
  zipCloseFileInZip(zip);
  zipClose(zip, nullptr);
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path);
  return bytes;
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
