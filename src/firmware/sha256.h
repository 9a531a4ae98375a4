// SHA-256 (FIPS 180-2) of a byte string: the firmware file's checksum as the run history keeps
// it, made of the bytes taken in (firmware_file.h), so that a row names exactly what was written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace corva {

class Sha256 {
 public:
  Sha256();
  void Update(const void* data, size_t size);
  // The digest; the object is spent afterwards.
  std::array<uint8_t, 32> Finish();

 private:
  void Block(const uint8_t* block);
  std::array<uint32_t, 8> state_;
  std::array<uint8_t, 64> buffer_{};
  size_t buffered_ = 0;
  uint64_t length_ = 0;  // bytes so far
};

// The digest as 64 lower-case hex digits.
std::string Sha256Hex(const void* data, size_t size);

}  // namespace corva
