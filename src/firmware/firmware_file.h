// The firmware file taken in once, before anything else reads it: a regular file (never a FIFO,
// a device or a folder, and never opened twice by name), no larger than any firmware can be, read
// whole into memory. Its checksum, the kind of damage it shows and its signature's verdict are
// all made from those bytes, and the run writes those same bytes: a file changed after the check
// is never written.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "firmware/records.h"
#include "platform/files.h"
#include "signature/trusted_keys.h"
#include "signature/verify.h"

namespace corva {

// The largest file a run can take: ten package entries of the image limit, stored, and the
// archive's own headers. Anything bigger is refused before a byte of it is read.
inline constexpr uint64_t kMaxFirmwareFileSize = kMaxImages * kMaxImageSize + (16u << 20);
// A signature file is read only up to this size.
inline constexpr uint64_t kMaxSignatureFileSize = 64 * 1024;

// What the bytes show before any image is looked at.
enum class FirmwareDamage {
  None,
  Empty,        // nothing in it
  Truncated,    // a zip archive that ends before its central directory: a broken download
  NotFirmware,  // neither a zip archive nor an image with a header a run accepts
};

// Everything known of the file but its bytes: what front ends show and the history keeps.
struct FirmwareFacts {
  std::string path;  // as the run was given it
  std::string name;  // its last component
  platform::FileRead read;             // whether it could be taken in, and its size
  std::optional<std::string> sha256;   // of the bytes taken in
  FirmwareDamage damage = FirmwareDamage::None;
  signature::SignatureCheck signature;
  size_t trustedKeys = 0;              // how many keys the check had
  // The line a refusal of this file adds under its message, naming the file and the reason; empty
  // when the file was not refused for what it is.
  std::string note;

  bool taken() const { return read.status == platform::FileReadStatus::Ok; }
};

struct FirmwareFile {
  FirmwareFacts facts;
  std::vector<uint8_t> bytes;
};

// Takes the file in and checks its signature (the file's name with ".minisig") with `keys`.
std::shared_ptr<const FirmwareFile> TakeFirmwareFile(const std::string& path, const signature::TrustedKeys& keys);

// The damage the bytes show (a table test reaches it without a file).
FirmwareDamage DamageOf(const uint8_t* data, uint64_t size);

// The message a run gives a file that could not be taken in (133, or 134 for one too big), 0 when
// it was; and the line under it, or under the message of a damaged file, naming the file and why.
int IntakeMessage(const FirmwareFacts& facts);
std::string IntakeNote(const FirmwareFacts& facts);
// The reason alone ("no such file", "a FIFO, not a firmware file", "damaged or incomplete
// download"...); empty when there is none.
std::string IntakeReason(const FirmwareFacts& facts);

// "damaged or incomplete download", "empty", "not a firmware package or image"; empty for None.
const char* DamageText(FirmwareDamage damage);

}  // namespace corva
