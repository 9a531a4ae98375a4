#include "firmware/zip_reader.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <unistd.h>
#include <unzip.h>

#include "platform/files.h"

namespace corva {

// One byte source for minizip: a descriptor of a regular file, or a buffer in memory.
struct ZipReader::Stream {
  int fd = -1;
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  uint64_t pos = 0;
  bool error = false;

  ~Stream() {
    if (fd >= 0) close(fd);
  }
};

namespace {

constexpr uLong kChunk = 1u << 20;
constexpr uLong kMethodStored = 0;
constexpr uLong kMethodDeflate = 8;

using Stream = ZipReader::Stream;

voidpf ZCALLBACK StreamOpen(voidpf opaque, const void*, int mode) {
  // Only reading: the archive is never written through this table.
  return (mode & ZLIB_FILEFUNC_MODE_READ) ? opaque : nullptr;
}

uLong ZCALLBACK StreamRead(voidpf, voidpf stream, void* buf, uLong size) {
  auto* s = static_cast<Stream*>(stream);
  if (s->fd >= 0) {
    uLong done = 0;
    while (done < size) {
      const long long n = platform::ReadAt(s->fd, static_cast<uint8_t*>(buf) + done, size - done, s->pos);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        s->error = true;
        break;
      }
      if (n == 0) break;
      done += static_cast<uLong>(n);
      s->pos += static_cast<uint64_t>(n);
    }
    return done;
  }
  const uint64_t left = s->pos < s->size ? s->size - s->pos : 0;
  const uLong n = static_cast<uLong>(std::min<uint64_t>(left, size));
  if (n) std::copy_n(s->data + s->pos, n, static_cast<uint8_t*>(buf));
  s->pos += n;
  return n;
}

uLong ZCALLBACK StreamWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK StreamTell(voidpf, voidpf stream) { return static_cast<Stream*>(stream)->pos; }

long ZCALLBACK StreamSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* s = static_cast<Stream*>(stream);
  uint64_t base;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = s->pos; break;
    case ZLIB_FILEFUNC_SEEK_END: base = s->size; break;
    default: return -1;
  }
  // minizip seeks only forward from these bases; a position past the end is refused so that
  // a lying offset ends in an error, not in a read of nothing.
  if (offset > s->size || base > s->size - offset) return -1;
  s->pos = base + offset;
  return 0;
}

int ZCALLBACK StreamClose(voidpf, voidpf) { return 0; }  // the reader owns the stream

int ZCALLBACK StreamError(voidpf, voidpf stream) { return static_cast<Stream*>(stream)->error ? 1 : 0; }

}  // namespace

std::unique_ptr<ZipReader> ZipReader::Open(std::unique_ptr<Stream> stream) {
  zlib_filefunc64_def functions{};
  functions.zopen64_file = StreamOpen;
  functions.zread_file = StreamRead;
  functions.zwrite_file = StreamWrite;
  functions.ztell64_file = StreamTell;
  functions.zseek64_file = StreamSeek;
  functions.zclose_file = StreamClose;
  functions.zerror_file = StreamError;
  functions.opaque = stream.get();
  unzFile handle = unzOpen2_64("", &functions);
  if (!handle) return nullptr;
  std::unique_ptr<ZipReader> reader(new ZipReader());
  reader->stream_ = std::move(stream);
  reader->handle_ = handle;
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(handle, &global) != UNZ_OK) return nullptr;
  reader->count_ = global.number_entry;
  return reader;
}

std::unique_ptr<ZipReader> ZipReader::OpenFile(const std::string& path) {
  auto stream = std::make_unique<Stream>();
  // A FIFO or device picked as firmware is refused without hanging the engine in open.
  stream->fd = platform::OpenRegularFile(path, &stream->size);
  if (stream->fd < 0) return nullptr;
  return Open(std::move(stream));
}

std::unique_ptr<ZipReader> ZipReader::OpenMemory(const uint8_t* data, uint64_t size) {
  if (!data && size) return nullptr;
  auto stream = std::make_unique<Stream>();
  stream->data = data;
  stream->size = size;
  return Open(std::move(stream));
}

ZipReader::~ZipReader() {
  if (handle_) unzClose(handle_);
}

bool ZipReader::GoTo(uint64_t index) {
  if (index >= count_) return false;
  if (!positioned_ || index < current_) {
    if (unzGoToFirstFile(handle_) != UNZ_OK) return false;
    positioned_ = true;
    current_ = 0;
  }
  while (current_ < index) {
    if (unzGoToNextFile(handle_) != UNZ_OK) {
      positioned_ = false;
      return false;
    }
    ++current_;
  }
  return true;
}

bool ZipReader::Info(uint64_t index, ZipEntryInfo* info) {
  if (!GoTo(index)) return false;
  unz_file_info64 raw{};
  if (unzGetCurrentFileInfo64(handle_, &raw, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
  std::vector<char> name(raw.size_filename + 1, '\0');
  if (unzGetCurrentFileInfo64(handle_, &raw, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr, 0) !=
      UNZ_OK) {
    return false;
  }
  info->name.assign(name.data(), raw.size_filename);
  info->compressedSize = raw.compressed_size;
  info->uncompressedSize = raw.uncompressed_size;
  info->externalAttributes = static_cast<uint32_t>(raw.external_fa);
  info->flags = static_cast<uint16_t>(raw.flag);
  info->method = static_cast<uint16_t>(raw.compression_method);
  info->crc = static_cast<uint32_t>(raw.crc);
  return true;
}

template <typename Sink>
ZipResult ZipReader::Extract(uint64_t index, uint64_t expected, Sink&& sink) {
  ZipEntryInfo info;
  if (!Info(index, &info)) return ZipResult::Broken;
  if (info.encrypted()) return ZipResult::NeedsPassword;
  if (info.method != kMethodStored && info.method != kMethodDeflate) return ZipResult::Broken;
  if (expected != info.uncompressedSize) return ZipResult::Broken;
  if (unzOpenCurrentFile(handle_) != UNZ_OK) return ZipResult::Broken;
  uint64_t total = 0;
  ZipResult result = ZipResult::Ok;
  while (total < expected) {
    const uLong want = static_cast<uLong>(std::min<uint64_t>(expected - total, kChunk));
    uint8_t* at = sink.Reserve(total, want);
    const int n = unzReadCurrentFile(handle_, at, static_cast<unsigned>(want));
    if (n <= 0) break;  // error, or the data ended before the declared size
    if (!sink.Commit(at, static_cast<size_t>(n))) {
      result = ZipResult::WriteFailed;
      break;
    }
    total += static_cast<uint64_t>(n);
  }
  // The CRC is checked by the close once the declared size has been read whole.
  const int closed = unzCloseCurrentFile(handle_);
  if (result != ZipResult::Ok) return result;
  if (total != expected || closed != UNZ_OK) return ZipResult::Broken;
  return ZipResult::Ok;
}

namespace {

struct MemorySink {
  uint8_t* buffer;
  uint8_t* Reserve(uint64_t offset, uLong) { return buffer + offset; }
  bool Commit(const uint8_t*, size_t) { return true; }
};

struct FileSink {
  int fd;
  std::vector<uint8_t> chunk = std::vector<uint8_t>(kChunk);
  uint8_t* Reserve(uint64_t, uLong) { return chunk.data(); }
  bool Commit(const uint8_t* data, size_t size) { return platform::WriteAll(fd, data, size); }
};

}  // namespace

ZipResult ZipReader::ExtractToMemory(uint64_t index, uint8_t* buffer, uint64_t size) {
  if (!buffer && size) return ZipResult::Broken;
  return Extract(index, size, MemorySink{buffer});
}

ZipResult ZipReader::ExtractToFile(uint64_t index, int fd) {
  ZipEntryInfo info;
  if (!Info(index, &info)) return ZipResult::Broken;
  return Extract(index, info.uncompressedSize, FileSink{fd});
}

}  // namespace corva
