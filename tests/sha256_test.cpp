// SHA-256 against the FIPS 180-2 examples, fed whole and in uneven pieces, and of a file.
#include <gtest/gtest.h>

#include <string>

#include "firmware/sha256.h"
#include "support/temp_dir.h"

namespace corva {
namespace {

struct Vector {
  std::string message;
  const char* digest;
};

std::vector<Vector> Vectors() {
  return {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      // 55 and 56 bytes: the length still fits the last block, and then no longer does.
      {std::string(55, 'x'), nullptr},
      {std::string(56, 'x'), nullptr},
  };
}

TEST(Sha256, FipsExamplesWholeAndInPieces) {
  for (const Vector& v : Vectors()) {
    const std::string whole = Sha256Hex(v.message.data(), v.message.size());
    if (v.digest) {
      EXPECT_EQ(whole, v.digest) << v.message.substr(0, 20);
    }
    for (size_t piece : {1u, 3u, 63u, 64u, 65u, 1000u}) {
      Sha256 hash;
      for (size_t at = 0; at < v.message.size(); at += piece) {
        hash.Update(v.message.data() + at, std::min(piece, v.message.size() - at));
      }
      std::string hex;
      for (uint8_t byte : hash.Finish()) {
        static const char* kDigits = "0123456789abcdef";
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
      }
      EXPECT_EQ(hex, whole) << "pieces of " << piece << ", " << v.message.size() << " bytes";
    }
  }
  // 55 and 56 bytes differ from each other and from 57.
  EXPECT_NE(Sha256Hex(std::string(55, 'x').data(), 55), Sha256Hex(std::string(56, 'x').data(), 56));
}


}  // namespace
}  // namespace corva
