// A zip archive reader around minizip: open by file name or from memory, walk the entries, read
// their names, attributes and sizes, and extract one to memory or to a file.
//
// minizip 1.1 trusts the archive more than this upgrader may: it opens an encrypted entry and
// hands out its ciphertext, and it hands out the raw bytes of a method it cannot decode. So an
// entry is extracted only when it is not encrypted (flag bit 0), its method is stored or deflate,
// it yields exactly its declared size and its CRC matches; anything else is a broken entry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace corva {

struct ZipEntryInfo {
  std::string name;
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
  uint32_t externalAttributes = 0;
  uint16_t flags = 0;   // general-purpose bit flag
  uint16_t method = 0;  // 0 stored, 8 deflate
  uint32_t crc = 0;

  bool encrypted() const { return (flags & 1) != 0; }
  // A folder entry, as the package format sees it: nothing stored and nothing to extract.
  bool empty() const { return compressedSize == 0 && uncompressedSize == 0; }
};

enum class ZipResult {
  Ok,
  NeedsPassword,  // the entry is encrypted
  Broken,         // unsupported method, size not met, bad CRC or unreadable data
  WriteFailed,    // the destination file could not be written
};

class ZipReader {
 public:
  // Null when the file cannot be opened or is not a zip archive (so a plain image is recognised).
  static std::unique_ptr<ZipReader> OpenFile(const std::string& path);
  // The buffer must outlive the reader. Null when it is not a zip archive.
  static std::unique_ptr<ZipReader> OpenMemory(const uint8_t* data, uint64_t size);
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // The number of entries the archive declares.
  uint64_t Count() const { return count_; }
  // Moves to entry `index` (in archive order) and reads its record. False when the archive's
  // directory cannot be read that far.
  bool Info(uint64_t index, ZipEntryInfo* info);
  // Extracts entry `index` into `buffer`, which holds `size` bytes: the entry's declared size.
  ZipResult ExtractToMemory(uint64_t index, uint8_t* buffer, uint64_t size);
  // Extracts entry `index` into the open file `fd` (written from its current position).
  ZipResult ExtractToFile(uint64_t index, int fd);

  struct Stream;  // the byte source behind minizip's file functions

 private:
  ZipReader() = default;
  static std::unique_ptr<ZipReader> Open(std::unique_ptr<Stream> stream);
  bool GoTo(uint64_t index);
  template <typename Sink>
  ZipResult Extract(uint64_t index, uint64_t expected, Sink&& sink);

  std::unique_ptr<Stream> stream_;
  void* handle_ = nullptr;  // unzFile
  uint64_t count_ = 0;
  uint64_t current_ = 0;
  bool positioned_ = false;
};

}  // namespace corva
