// Package reading from memory: the zip reader over arbitrary bytes (every entry's record and an
// exact-size extraction), then the module archive's unpacking with its gzip ramdisk.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "firmware/zip_reader.h"
#include "fuzz_worker.h"

namespace {

constexpr uint64_t kExtractLimit = 4 << 20;  // larger declared sizes are read only as records

void ReadPackage(const uint8_t* data, size_t size) {
  auto zip = corva::ZipReader::OpenMemory(data, size);
  if (!zip) return;
  const uint64_t count = std::min<uint64_t>(zip->Count(), 64);
  for (uint64_t i = 0; i < count; ++i) {
    corva::ZipEntryInfo info;
    if (!zip->Info(i, &info)) break;
    if (info.uncompressedSize > kExtractLimit) continue;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[info.uncompressedSize + 1]);
    zip->ExtractToMemory(i, buffer.get(), info.uncompressedSize);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static corva::fuzz::FuzzWorker* f = [] {
    // The module's temporary folder goes under a folder of this process's own.
    static char dir[] = "/tmp/corva-fuzz-XXXXXX";
    if (mkdtemp(dir)) setenv("XDG_RUNTIME_DIR", dir, 1);
    return new corva::fuzz::FuzzWorker();
  }();
  // An exact-size copy, so that any read past the package's end is caught.
  std::vector<uint8_t> copy(data, data + size);
  ReadPackage(copy.data(), copy.size());
  if (f->worker->unpack_rm5200_package(copy.data(), copy.size())) f->worker->Disconnect(0);
  if (f->worker->m_nAllocCount != 0) std::abort();  // every ramdisk buffer is released
  return 0;
}
