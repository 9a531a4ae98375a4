#include "sim/image_reader.h"

#include <minizip/unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace corva::sim {

namespace {

constexpr size_t kBspOffset = 85;
constexpr size_t kBspLength = 64;
constexpr std::string_view kVersionMarker = "15a82b0b-4b06-40ce-a9be-46547918955f";
constexpr size_t kMarkerMatch = 32;
constexpr size_t kVersionLength = 255;
constexpr const char* kModuleRamdisk = "ramdisk.platform.gz";
constexpr std::string_view kModuleInfoMarker = "CORVAdockRM5200MeridoxInformation";
constexpr size_t kModuleInfoLength = 100;
constexpr size_t kMaxRamdisk = 64u << 20;  // a module ramdisk is far smaller; refuse a zip bomb

std::string TextAt(const uint8_t* p, size_t available, size_t limit) {
  const size_t n = std::min(available, limit);
  const auto* end = std::find(p, p + n, uint8_t{0});
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p));
}

// A zip archive read straight from memory through minizip's file functions.
struct MemoryFile {
  const std::vector<uint8_t>* data;
  uint64_t pos = 0;
};

voidpf ZCALLBACK MemOpen(voidpf opaque, const void*, int mode) {
  if (mode & ZLIB_FILEFUNC_MODE_WRITE) return nullptr;
  return new MemoryFile{static_cast<const std::vector<uint8_t>*>(opaque)};
}
uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buf, uLong size) {
  auto* f = static_cast<MemoryFile*>(stream);
  const uint64_t left = f->pos < f->data->size() ? f->data->size() - f->pos : 0;
  const uLong n = static_cast<uLong>(std::min<uint64_t>(left, size));
  if (n > 0) std::memcpy(buf, f->data->data() + f->pos, n);
  f->pos += n;
  return n;
}
uLong ZCALLBACK MemWrite(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T ZCALLBACK MemTell(voidpf, voidpf stream) { return static_cast<MemoryFile*>(stream)->pos; }
long ZCALLBACK MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* f = static_cast<MemoryFile*>(stream);
  uint64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = f->pos; break;
    case ZLIB_FILEFUNC_SEEK_END: base = f->data->size(); break;
    default: return -1;
  }
  if (base + offset > f->data->size()) return -1;
  f->pos = base + offset;
  return 0;
}
int ZCALLBACK MemClose(voidpf, voidpf stream) {
  delete static_cast<MemoryFile*>(stream);
  return 0;
}
int ZCALLBACK MemError(voidpf, voidpf) { return 0; }

std::optional<std::vector<uint8_t>> ExtractEntry(const std::vector<uint8_t>& zip, const char* name) {
  zlib_filefunc64_def functions{MemOpen, MemRead, MemWrite, MemTell, MemSeek, MemClose, MemError,
                                const_cast<std::vector<uint8_t>*>(&zip)};
  unzFile archive = unzOpen2_64("memory", &functions);
  if (archive == nullptr) return std::nullopt;
  std::optional<std::vector<uint8_t>> result;
  if (unzLocateFile(archive, name, 1) == UNZ_OK) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
        info.uncompressed_size <= kMaxRamdisk && unzOpenCurrentFile(archive) == UNZ_OK) {
      std::vector<uint8_t> bytes(static_cast<size_t>(info.uncompressed_size));
      const int n = bytes.empty() ? 0 : unzReadCurrentFile(archive, bytes.data(), static_cast<unsigned>(bytes.size()));
      if (unzCloseCurrentFile(archive) == UNZ_OK && n == static_cast<int>(bytes.size())) result = std::move(bytes);
    }
  }
  unzClose(archive);
  return result;
}

std::optional<std::vector<uint8_t>> Gunzip(const std::vector<uint8_t>& gz) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  std::vector<uint8_t> out;
  uint8_t chunk[65536];
  z.next_in = const_cast<Bytef*>(gz.data());
  z.avail_in = static_cast<uInt>(gz.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    if (out.size() > kMaxRamdisk) rc = Z_MEM_ERROR;
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // truncated input
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace

std::string BspTextOf(const std::vector<uint8_t>& image) {
  if (image.size() <= kBspOffset) return {};
  return TextAt(image.data() + kBspOffset, image.size() - kBspOffset, kBspLength);
}

std::optional<std::string> VersionTextOf(const std::vector<uint8_t>& image) {
  std::optional<std::string> text;
  const std::string_view bytes(reinterpret_cast<const char*>(image.data()), image.size());
  const std::string_view key = kVersionMarker.substr(0, kMarkerMatch);
  for (size_t at = bytes.find(key); at != std::string_view::npos; at = bytes.find(key, at + 1)) {
    const size_t start = at + kVersionMarker.size();
    if (start > image.size()) break;
    text = TextAt(image.data() + start, image.size() - start, kVersionLength);
  }
  return text;
}

std::optional<std::string> ModuleVersionOf(const std::vector<uint8_t>& package) {
  const auto gz = ExtractEntry(package, kModuleRamdisk);
  if (!gz) return std::nullopt;
  const auto ramdisk = Gunzip(*gz);
  if (!ramdisk) return std::nullopt;
  const std::string_view bytes(reinterpret_cast<const char*>(ramdisk->data()), ramdisk->size());
  const size_t at = bytes.find(kModuleInfoMarker);
  if (at == std::string_view::npos) return std::nullopt;
  const size_t start = at + kModuleInfoMarker.size();
  const size_t blockLength = std::min(kModuleInfoLength, ramdisk->size() - start);
  const std::string_view block = bytes.substr(start, blockLength);
  const size_t digit = block.find_first_of("0123456789");
  if (digit == std::string_view::npos) return std::nullopt;
  return TextAt(ramdisk->data() + start + digit, blockLength - digit, blockLength - digit);
}

std::string VersionNumbersOf(const std::string& versionText) {
  // "_V" followed by a digit: a stack version string also holds "_VOICE_".
  for (size_t v = versionText.find("_V"); v != std::string::npos; v = versionText.find("_V", v + 1)) {
    if (v + 2 < versionText.size() && versionText[v + 2] >= '0' && versionText[v + 2] <= '9') {
      return versionText.substr(v + 2);
    }
  }
  return versionText;
}

}  // namespace corva::sim
