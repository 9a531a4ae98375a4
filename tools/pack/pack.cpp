#include "pack/pack.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>

#include <zip.h>
#include <zlib.h>

namespace corva::pack {

namespace {

constexpr uint64_t kZipLimit = 0xFFFFFFFFull;

// A growable buffer behind minizip's file functions.
struct MemoryFile {
  Bytes data;
  uint64_t pos = 0;
};

voidpf ZCALLBACK MemOpen(voidpf opaque, const void*, int) { return opaque; }
uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buf, uLong size) {
  auto* f = static_cast<MemoryFile*>(stream);
  const uint64_t n = std::min<uint64_t>(size, f->pos < f->data.size() ? f->data.size() - f->pos : 0);
  std::memcpy(buf, f->data.data() + f->pos, n);
  f->pos += n;
  return static_cast<uLong>(n);
}
uLong ZCALLBACK MemWrite(voidpf, voidpf stream, const void* buf, uLong size) {
  auto* f = static_cast<MemoryFile*>(stream);
  if (f->pos + size > f->data.size()) f->data.resize(f->pos + size);
  std::memcpy(f->data.data() + f->pos, buf, size);
  f->pos += size;
  return size;
}
ZPOS64_T ZCALLBACK MemTell(voidpf, voidpf stream) { return static_cast<MemoryFile*>(stream)->pos; }
long ZCALLBACK MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* f = static_cast<MemoryFile*>(stream);
  const uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0 : origin == ZLIB_FILEFUNC_SEEK_CUR ? f->pos : f->data.size();
  f->pos = base + offset;
  return 0;
}
int ZCALLBACK MemClose(voidpf, voidpf) { return 0; }
int ZCALLBACK MemError(voidpf, voidpf) { return 0; }

Bytes Deflate(const Bytes& data, int windowBits) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, data.size()) + 32);
  z.next_in = const_cast<Bytes::value_type*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The zip format's traditional encryption, done here: Debian's minizip writer does not produce
// entries that other readers can decrypt.
class ZipCrypto {
 public:
  explicit ZipCrypto(const std::string& password) {
    for (char c : password) Update(static_cast<uint8_t>(c));
  }
  uint8_t Encrypt(uint8_t plain) {
    const uint32_t t = (keys_[2] | 2) & 0xFFFF;
    const uint8_t out = plain ^ static_cast<uint8_t>((t * (t ^ 1)) >> 8);
    Update(plain);
    return out;
  }

 private:
  static uint32_t CrcByte(uint32_t crc, uint8_t b) { return get_crc_table()[(crc ^ b) & 0xFF] ^ (crc >> 8); }
  void Update(uint8_t c) {
    keys_[0] = CrcByte(keys_[0], c);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    keys_[2] = CrcByte(keys_[2], static_cast<uint8_t>(keys_[1] >> 24));
  }
  uint32_t keys_[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

uint32_t Crc(const Bytes& data) {
  return static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

uint32_t Le(const Bytes& d, size_t at, int n) {
  uint32_t v = 0;
  for (int k = n - 1; k >= 0; --k) v = v << 8 | d[at + k];
  return v;
}

// Finishes what minizip will not write itself, in each entry's central record and local header:
// flag bit 0 for an entry with a password, and a method number other than stored or deflate.
void PatchEntries(Bytes& zip, const std::vector<PackageEntry>& entries) {
  size_t entry = 0;
  // The central directory follows every entry's data; start there so no data can look like a record.
  const size_t end = zip.size() >= 22 ? zip.size() - 22 : 0;  // the end record, no comment written
  if (zip.size() < 22 || Le(zip, end, 4) != 0x06054b50) return;
  for (size_t at = Le(zip, end + 16, 4); at + 46 <= zip.size();
       at += 46 + Le(zip, at + 28, 2) + Le(zip, at + 30, 2) + Le(zip, at + 32, 2)) {
    if (Le(zip, at, 4) != 0x02014b50) break;  // a central directory record, one per entry in order
    const size_t index = entry++;
    if (index >= entries.size()) break;
    const PackageEntry& e = entries[index];
    const size_t local = Le(zip, at + 42, 4);
    if (local + 10 > zip.size()) break;
    if (!e.password.empty()) {
      zip[at + 8] |= 1;
      zip[local + 6] |= 1;
    }
    if (!e.folder && e.method != 0 && e.method != 8) {
      zip[at + 10] = zip[local + 8] = static_cast<uint8_t>(e.method);
      zip[at + 11] = zip[local + 9] = static_cast<uint8_t>(e.method >> 8);
    }
  }
}

}  // namespace

std::string BspText(char bootKind, char romType, std::string_view version, std::string_view model) {
  std::string text = "S6";
  text += bootKind;
  text += romType;
  std::string seven(model.substr(0, 7));
  seven.resize(7, '_');
  text += seven;
  text += " V";
  text += version;
  return text;
}

Bytes MakePayload(uint64_t size, Payload payload, uint32_t seed) {
  Bytes out(size, 0);
  if (payload == Payload::Zero) return out;
  std::mt19937 random(seed);
  if (payload == Payload::Random) {
    for (auto& b : out) b = static_cast<uint8_t>(random());
    return out;
  }
  // Firmware-like: a stream of 32-bit words, five in eight from a small set of recurring
  // instructions and constants, the rest irregular. Deflate takes it to a little over half.
  uint32_t dictionary[48];
  for (auto& word : dictionary) word = random();
  for (uint64_t i = 0; i < size; i += 4) {
    const uint32_t r = random();
    const uint32_t word = (r & 7) < 5 ? dictionary[(r >> 3) % 48] : (random() & 0x00FFFFFFu);
    for (uint64_t k = 0; k < 4 && i + k < size; ++k) out[i + k] = static_cast<uint8_t>(word >> (8 * k));
  }
  return out;
}

Bytes MakeImage(const ImageSpec& spec) {
  const uint64_t markerAt = spec.markerAt.value_or(kBspOffset + kBspField);
  uint64_t needed = kBspOffset + kBspField;
  if (spec.marker) needed = std::max(needed, markerAt + kVersionMarker.size() + spec.version.size() + 1);
  Bytes image = MakePayload(std::max(spec.size, needed), spec.payload, spec.seed);
  // A plain header in front of the BSP field, so that no marker can appear there by chance.
  static constexpr char kHead[] = "CorvaDock firmware image";
  std::fill(image.begin(), image.begin() + kBspOffset, 0);
  std::memcpy(image.data(), kHead, sizeof kHead - 1);
  std::fill(image.begin() + kBspOffset, image.begin() + kBspOffset + kBspField, 0);
  std::memcpy(image.data() + kBspOffset, spec.bsp.data(), std::min(spec.bsp.size(), kBspField));
  if (spec.marker) {
    std::memcpy(image.data() + markerAt, kVersionMarker.data(), kVersionMarker.size());
    std::memcpy(image.data() + markerAt + kVersionMarker.size(), spec.version.data(), spec.version.size());
    image[markerAt + kVersionMarker.size() + spec.version.size()] = 0;
  }
  return image;
}

Bytes MakeGzip(const Bytes& data, std::optional<uint32_t> claimedSize) {
  Bytes gz = Deflate(data, 15 + 16);
  if (claimedSize && gz.size() >= 4) {
    for (int k = 0; k < 4; ++k) gz[gz.size() - 4 + k] = static_cast<uint8_t>(*claimedSize >> (8 * k));
  }
  return gz;
}

Bytes MakePackage(const std::vector<PackageEntry>& entries) {
  MemoryFile file;
  zlib_filefunc64_def functions{};
  functions.zopen64_file = MemOpen;
  functions.zread_file = MemRead;
  functions.zwrite_file = MemWrite;
  functions.ztell64_file = MemTell;
  functions.zseek64_file = MemSeek;
  functions.zclose_file = MemClose;
  functions.zerror_file = MemError;
  functions.opaque = &file;
  zipFile zip = zipOpen2_64("", APPEND_STATUS_CREATE, nullptr, &functions);
  if (!zip) return {};
  for (const auto& entry : entries) {
    zip_fileinfo info{};
    info.tmz_date = {0, 0, 12, 15, 11, 2026};
    std::string name = entry.name;
    if (entry.folder) {
      if (name.empty() || name.back() != '/') name += '/';
      info.external_fa = 0x10 | (040755u << 16);
      zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0);
      zipCloseFileInZip(zip);
      continue;
    }
    info.external_fa = 0100644u << 16;
    const bool zip64 = entry.data.size() >= kZipLimit;
    const bool honest = !entry.declaredSize && !entry.declaredCrc && (entry.method == 0 || entry.method == 8) &&
                        entry.password.empty();
    if (honest) {
      zipOpenNewFileInZip3_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, entry.method,
                              entry.method ? Z_DEFAULT_COMPRESSION : 0, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                              Z_DEFAULT_STRATEGY, nullptr, 0, zip64);
      zipWriteInFileInZip(zip, entry.data.data(), static_cast<unsigned>(entry.data.size()));
      zipCloseFileInZip(zip);
      continue;
    }
    // Raw: the bytes are written as they are, under whatever method, size and CRC were asked for,
    // encrypted here when a password is given (its flag bit 0 is set once the archive is done).
    Bytes body = entry.method == 8 ? Deflate(entry.data, -MAX_WBITS) : entry.data;
    const uint32_t crc = entry.declaredCrc.value_or(Crc(entry.data));
    if (!entry.password.empty()) {
      ZipCrypto crypto(entry.password);
      std::mt19937 random(crc);
      Bytes sealed;
      sealed.reserve(body.size() + 12);
      for (int k = 0; k < 11; ++k) sealed.push_back(crypto.Encrypt(static_cast<uint8_t>(random())));
      sealed.push_back(crypto.Encrypt(static_cast<uint8_t>(crc >> 24)));  // the check byte
      for (uint8_t b : body) sealed.push_back(crypto.Encrypt(b));
      body = std::move(sealed);
    }
    const int method = entry.method == 8 ? 8 : 0;  // any other method is patched in afterwards
    zipOpenNewFileInZip4_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                            Z_DEFAULT_COMPRESSION, 1, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                            nullptr, 0, 0, 0, zip64);
    zipWriteInFileInZip(zip, body.data(), static_cast<unsigned>(body.size()));
    zipCloseFileInZipRaw64(zip, entry.declaredSize.value_or(entry.data.size()), crc);
  }
  zipClose(zip, nullptr);
  PatchEntries(file.data, entries);
  return std::move(file.data);
}

Bytes MakeRamdisk(const ModuleSpec& spec) {
  const uint64_t block = kInfoMarker.size() + kInfoText;
  const uint64_t size = spec.infoBlock ? std::max(spec.ramdiskSize, block) : spec.ramdiskSize;
  Bytes ramdisk = MakePayload(size, spec.payload, spec.seed);
  if (spec.infoBlock) {
    const uint64_t at = std::min(spec.infoAt.value_or(size / 2), size - block);
    std::memcpy(ramdisk.data() + at, kInfoMarker.data(), kInfoMarker.size());
    std::fill_n(ramdisk.data() + at + kInfoMarker.size(), kInfoText, 0);
    std::memcpy(ramdisk.data() + at + kInfoMarker.size(), spec.versionText.data(),
                std::min<size_t>(spec.versionText.size(), kInfoText));
  }
  return ramdisk;
}

Bytes MakeModuleArchive(const ModuleSpec& spec) {
  std::vector<PackageEntry> entries;
  entries.push_back({"readme.txt", Bytes{'R', 'M', '5', '2', '0', '0', '\n'}});
  if (spec.ramdisk) {
    // Already compressed: stored, as the module's own tools store it.
    entries.push_back({"ramdisk.platform.gz", MakeGzip(MakeRamdisk(spec), spec.claimedSize), false, "", 0});
  }
  return MakePackage(entries);
}

bool WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

std::optional<Bytes> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace corva::pack
