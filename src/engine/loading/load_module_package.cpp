// The nested module archive "rm5200.zip": its ramdisk is unpacked through the temporary folder
// and searched for the information block that carries the module's version.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include <unistd.h>
#include <zlib.h>

#include "strings/string_ids.h"
#include "engine/upgrade_worker.h"
#include "firmware/package_inventory.h"
#include "firmware/text_scan.h"
#include "firmware/version_parsers.h"
#include "firmware/version_texts.h"
#include "firmware/zip_reader.h"
#include "platform/files.h"

namespace corva {

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

enum class GzipRead { Ok, OpenFailed, Broken };

// Decompresses the gzip file `fd` into `buffer` (capacity `limit`, the member's claimed size).
// The data must end within the limit with a good check value; `*got` is what was decompressed.
GzipRead ReadGzip(int fd, uint8_t* buffer, uint64_t limit, uint64_t* got) {
  *got = 0;
  if (lseek(fd, 0, SEEK_SET) != 0) return GzipRead::OpenFailed;
  const int own = dup(fd);
  if (own < 0) return GzipRead::OpenFailed;
  gzFile gz = gzdopen(own, "rb");
  if (!gz) {
    close(own);
    return GzipRead::OpenFailed;
  }
  bool broken = false;
  // zlib reads a file without a gzip header as plain bytes; that is not a ramdisk member.
  uint8_t first;
  if (gzread(gz, &first, 0) < 0 || gzdirect(gz)) {
    gzclose(gz);
    return GzipRead::OpenFailed;
  }
  while (*got < limit) {
    const unsigned want = static_cast<unsigned>(std::min<uint64_t>(limit - *got, 1u << 20));
    const int n = gzread(gz, buffer + *got, want);
    if (n < 0) broken = true;
    if (n <= 0) break;
    *got += static_cast<uint64_t>(n);
  }
  if (!broken && *got == limit) {
    uint8_t probe;
    broken = gzread(gz, &probe, 1) != 0;  // more data than the member claimed is a lie too
  } else if (*got != limit) {
    broken = true;  // less data than it claimed
  }
  int errnum = Z_OK;
  gzerror(gz, &errnum);
  broken = broken || errnum != Z_OK;  // a bad check value, a bad length or a truncated member
  gzclose(gz);
  return broken ? GzipRead::Broken : GzipRead::Ok;
}

}  // namespace

void CUpgradeWorker::delete_folder(const std::string& path) { platform::DeleteTree(path); }

bool CUpgradeWorker::parse_package_bt_ver(const uint8_t* block, size_t size) {
  const auto version = ModuleVersionFromBlock(block, size);
  if (!version) return false;
  m_strBtPackageVersion = *version;
  parse_btver_resp(m_strBtPackageVersion, BT_VER_BINARY);
  return true;
}

bool CUpgradeWorker::unpack_rm5200_package(const uint8_t* buffer, uint64_t size) {
  // This run's own temporary folder, made new for each ramdisk: runs at once never share one.
  std::string folder;
  auto zip = ZipReader::OpenMemory(buffer, size);
  if (zip) {
    for (uint64_t i = 0; i < zip->Count(); ++i) {
      ZipEntryInfo info;
      if (!zip->Info(i, &info)) break;
      if (info.empty() || info.name != kRamdiskName) continue;

      delete_folder(folder);
      folder.clear();
      // A member larger than any ramdisk may be is refused before a byte of it is written.
      const bool fits = RamdiskMemberMessage(info.uncompressedSize) == 0;
      const Descriptor dir(fits ? platform::MakeRunFolder(kTempFolderName, &folder) : -1);
      const platform::LocalTime now = services_.clock.Now();
      char name[64];
      std::snprintf(name, sizeof name, "%04d%02d%02d_%02d%02d%02d_%03ld.gz", now.year, now.month, now.day, now.hour,
                    now.minute, now.second, static_cast<long>(now.millisecond));
      const Descriptor file(platform::CreateFileIn(dir.get(), name));
      if (file.get() < 0 || zip->ExtractToFile(i, file.get()) != ZipResult::Ok) {
        WriteLog("RM5200 바이너리 해체 불가. 바이너리를 확인하세요 00", kRed, LOG_KIND_INFO);
        delete_folder(folder);
        Disconnect(IDS_RM5200_EXTRACT_FAIL);
        return false;
      }

      const off_t length = lseek(file.get(), 0, SEEK_END);
      uint8_t tail[4] = {};
      const bool haveTail = length >= 4 && platform::ReadAllAt(file.get(), tail, 4, static_cast<uint64_t>(length) - 4);
      const uint64_t claimed = GzipClaimedSize(tail);

      if (haveTail) {
        // A second ramdisk in the same archive, or one left by an earlier Start, is released first.
        if (m_bRamdiskAllocated) {
          LogInfo(kRed, "[delete count][%d] m_pcRamdiskFile\n", m_nAllocCount);
          --m_nAllocCount;
          delete[] m_pcRamdiskFile;
          m_pcRamdiskFile = nullptr;
          m_nRamdiskSize = 0;
          m_bRamdiskAllocated = 0;
        }
        uint8_t* ramdisk = RamdiskSizeMessage(claimed) == 0 ? new (std::nothrow) uint8_t[claimed] : nullptr;
        if (!ramdisk) {
          delete_folder(folder);
          Disconnect(IDS_MEM_ALLOC_FAIL);
          return false;
        }
        LogInfo(kRed, "[new count][%d] m_pcRamdiskFile\n", m_nAllocCount);
        ++m_nAllocCount;
        m_pcRamdiskFile = ramdisk;
        m_bRamdiskAllocated = 1;
      }

      uint64_t got = 0;
      const GzipRead read = haveTail ? ReadGzip(file.get(), m_pcRamdiskFile, claimed, &got) : GzipRead::OpenFailed;
      if (read != GzipRead::Ok) {
        // A member that cannot be read whole with a good check value is as unusable as one that
        // cannot be opened.
        WriteLog("RM5200 바이너리 해체 불가. 바이너리를 확인하세요 02", kRed, LOG_KIND_INFO);
        delete_folder(folder);
        Disconnect(IDS_RM5200_GZIP_FAIL);
        return false;
      }
      m_nRamdiskSize = got;

      uint64_t blockAt = 0;
      size_t blockSize = 0;
      if (FindModuleInformation(m_pcRamdiskFile, got, &blockAt, &blockSize)) {
        if (!parse_package_bt_ver(m_pcRamdiskFile + blockAt, blockSize)) {
          WriteLog("RM5200 바이너리 해체 불가. 바이너리를 확인하세요 01", kRed, LOG_KIND_INFO);
          delete_folder(folder);
          Disconnect(IDS_RM5200_INFO_FAIL);
          return false;
        }
        const ver_info_s& bt = m_btVerInfo[BT_VER_BINARY];
        LogInfo(kRed, kBinaryBtVerFormat, bt.major, bt.minor, bt.third);
      }
    }
  }
  delete_folder(folder);
  return true;
}

}  // namespace corva
