#include "firmware/firmware_file.h"

#include <cstdio>
#include <cstring>

#include "firmware/sha256.h"
#include "firmware/text_scan.h"
#include "firmware/version_parsers.h"
#include "firmware/zip_reader.h"
#include "signature/policy.h"
#include "strings/string_ids.h"

namespace corva {

namespace {

std::string LastComponent(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A zip archive's local file header: a package begins with one.
bool BeginsLikeZip(const uint8_t* data, uint64_t size) {
  return size >= 4 && std::memcmp(data, "PK\x03\x04", 4) == 0;
}

// Whether the header check a run makes of a plain image finds a BSP text it accepts.
bool HasImageHeader(const uint8_t* data, uint64_t size) {
  ImageTexts texts;
  ScanImageTexts(data, size, &texts);
  bsp_info_s bsp;
  ParseBspText(std::string_view(texts.bsp, sizeof texts.bsp), &bsp, false, {});
  return bsp.valid;
}

std::string Megabytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

}  // namespace

const char* DamageText(FirmwareDamage damage) {
  switch (damage) {
    case FirmwareDamage::None: return "";
    case FirmwareDamage::Empty: return "empty";
    case FirmwareDamage::Truncated: return "damaged or incomplete download";
    case FirmwareDamage::NotFirmware: return "not a firmware package or image";
  }
  return "";
}

FirmwareDamage DamageOf(const uint8_t* data, uint64_t size) {
  if (size == 0) return FirmwareDamage::Empty;
  if (ZipReader::OpenMemory(data, size)) return FirmwareDamage::None;  // a package: its entries are the run's to judge
  // Not an archive: a run takes it as a plain image. One its header check would pass is no damage.
  if (HasImageHeader(data, size)) return FirmwareDamage::None;
  return BeginsLikeZip(data, size) ? FirmwareDamage::Truncated : FirmwareDamage::NotFirmware;
}

std::shared_ptr<const FirmwareFile> TakeFirmwareFile(const std::string& path, const signature::TrustedKeys& keys) {
  auto file = std::make_shared<FirmwareFile>();
  FirmwareFacts& f = file->facts;
  f.path = path;
  f.name = LastComponent(path);
  f.trustedKeys = keys.keys.size();
  f.read = platform::ReadRegularFile(path, kMaxFirmwareFileSize, &file->bytes);
  if (!f.taken()) return file;
  f.sha256 = Sha256Hex(file->bytes.data(), file->bytes.size());
  f.damage = DamageOf(file->bytes.data(), file->bytes.size());

  std::vector<uint8_t> text;
  const std::string sigPath = signature::SignatureFileName(path);
  const platform::FileRead sig = platform::ReadRegularFile(sigPath, kMaxSignatureFileSize, &text);
  if (sig.status == platform::FileReadStatus::Ok) {
    const std::string sigText(text.begin(), text.end());
    f.signature = signature::CheckSignature(file->bytes.data(), file->bytes.size(), &sigText, f.name, keys.keys);
  } else if (sig.status == platform::FileReadStatus::Missing) {
    f.signature = signature::CheckSignature(file->bytes.data(), file->bytes.size(), nullptr, f.name, keys.keys);
  } else {
    f.signature = signature::UnreadableSignature(
        sig.status == platform::FileReadStatus::TooBig ? "too big for a signature file"
        : sig.status == platform::FileReadStatus::NotRegular ? sig.kind + ", not a signature file"
        : sig.status == platform::FileReadStatus::Folder ? "a folder, not a signature file"
        : sig.status == platform::FileReadStatus::NoPermission ? "not readable by this user"
                                                               : "cannot be read: " + sig.systemError);
  }
  return file;
}

int IntakeMessage(const FirmwareFacts& facts) {
  if (facts.taken()) return 0;
  return facts.read.status == platform::FileReadStatus::TooBig ? IDS_FILE_SIZE_BIG : IDS_FILE_OPEN_FAIL;
}

std::string IntakeReason(const FirmwareFacts& f) {
  using platform::FileReadStatus;
  switch (f.read.status) {
    case FileReadStatus::Ok: return DamageText(f.damage);
    case FileReadStatus::Missing: return "no such file";
    case FileReadStatus::Folder: return "a folder, not a firmware file";
    case FileReadStatus::NotRegular: return f.read.kind + ", not a firmware file";
    case FileReadStatus::TooBig:
      return Megabytes(f.read.size) + ", larger than any firmware file (at most " + Megabytes(kMaxFirmwareFileSize) + ")";
    case FileReadStatus::NoPermission: return "not readable by this user";
    case FileReadStatus::ReadFailed: return "cannot be read: " + f.read.systemError;
  }
  return {};
}

std::string IntakeNote(const FirmwareFacts& f) {
  const std::string reason = IntakeReason(f);
  if (reason.empty()) return {};
  // A damaged file by its name; one that could not be read by the path that was given.
  return (f.taken() ? f.name : f.path) + ": " + reason;
}

}  // namespace corva
