// Image loading and the header check: a plain image file into memory, and the check of every
// image's BSP text and version text before the device is touched.
#include <cstring>
#include <new>
#include <string>


#include "engine/string_ids.h"
#include "engine/upgrade_worker.h"
#include "firmware/text_scan.h"
#include "platform/files.h"

namespace corva {

namespace {

// The version marker; a match needs only its first 32 characters.
constexpr char kVersionMarker[] = "15a82b0b-4b06-40ce-a9be-46547918955f";
constexpr size_t kMarkerMatch = 32;
constexpr size_t kMarkerLength = 36;
constexpr size_t kScanTail = 37;  // offsets scanned: i < size - 37
constexpr size_t kBspOffset = 85;
constexpr size_t kBspLength = 64;
constexpr size_t kVersionLength = 255;

// Version text beginnings of the maker's application images.
constexpr std::string_view kStackDelimiters[] = {"CRV_PLUS", "CorvaDock", "CORVA_DOCK"};

void ReportOpenFailure(CUpgradeWorker& w) {
  w.WriteLog("WM_USER_BTN_CTRL BTN_ENABLE IDS_FILE_OPEN_FAIL occur\n", kRed, LOG_KIND_INFO);
  w.PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, IDS_FILE_OPEN_FAIL);
}

}  // namespace

bool CUpgradeWorker::load_binary_file() {
  if (m_bFileOpened || m_bBinaryBufferAllocated) free_binary_file();
  // A FIFO or device picked as firmware is refused without hanging the engine in open.
  uint64_t fileSize = 0;
  const int fd = platform::OpenRegularFile(m_strFilePath, &fileSize);
  if (fd < 0) {
    ReportOpenFailure(*this);
    return false;
  }
  m_binaryFile = fd;
  m_bFileOpened = 1;
  m_nImageSize = fileSize;
  if (m_nImageSize > kMaxImageSize) {
    ClosePlainFile();
    WriteLog("WM_USER_BTN_CTRL BTN_ENABLE IDS_FILE_SIZE_BIG occur\n", kRed, LOG_KIND_INFO);
    PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, IDS_FILE_SIZE_BIG);
    return false;
  }
  m_pcBinaryFile = new (std::nothrow) uint8_t[m_nImageSize];
  if (!m_pcBinaryFile) {
    ClosePlainFile();
    WriteLog("WM_USER_BTN_CTRL BTN_ENABLE IDS_MEM_ALLOC_FAIL occur\n", kRed, LOG_KIND_INFO);
    PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, IDS_MEM_ALLOC_FAIL);
    return false;
  }
  // Counted only once the buffer exists, so the count always matches the live buffers.
  LogInfo(kRed, "[new count][%d] m_pcBinaryFile\n", m_nAllocCount);
  ++m_nAllocCount;
  m_bBinaryBufferAllocated = 1;
  return true;
}

void CUpgradeWorker::free_binary_file() {
  if (m_bFileOpened) ClosePlainFile();
  if (m_bBinaryBufferAllocated) {
    LogInfo(kRed, "[delete count][%d] m_pcBinaryFile\n", m_nAllocCount);
    --m_nAllocCount;
    // A plain image is recorded as entry 0; its slot must not keep the freed buffer.
    if (m_pcZipBinaryFile[0] == m_pcBinaryFile && !m_imageEntries[0].loaded) m_pcZipBinaryFile[0] = nullptr;
    delete[] m_pcBinaryFile;
    m_pcBinaryFile = nullptr;
    m_bBinaryBufferAllocated = 0;
  }
}

bool CUpgradeWorker::ChkBinaryImage() {
  const uint64_t size = m_nImageSize;
  if (!m_bFromPackage) {
    // The plain file must be read whole; a file that shrank or cannot be read is not an image.
    if (!m_bFileOpened || (size > 0 && !m_pcBinaryFile) ||
        !platform::ReadAllAt(m_binaryFile, m_pcBinaryFile, static_cast<size_t>(size), 0)) {
      ReportOpenFailure(*this);
      return false;
    }
  }
  if (size > 0 && !m_pcBinaryFile) {
    ReportOpenFailure(*this);
    return false;
  }
  const uint8_t* image = m_pcBinaryFile;

  // Both texts are found anew: an image without a marker must not keep another image's version.
  std::memset(m_szBspText, 0, sizeof m_szBspText);
  std::memset(m_szVersionText, 0, sizeof m_szVersionText);
  if (size > kScanTail) {
    const uint64_t end = size - kScanTail;  // offsets i < end
    bool bspTaken = false;
    auto takeBsp = [&] {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kBspLength, size - kBspOffset));
      std::memcpy(m_szBspText, image + kBspOffset, n);
      LogInfo(kRed, "@@Binary BSP ver : %s\n", m_szBspText);
      bspTaken = true;
    };
    uint64_t from = 0;
    while (from < end) {
      // Every match of the marker in order; the BSP text is taken when the scan passes offset 85.
      const void* hit = text::FindBytes(image + from, static_cast<size_t>(end - from) + kMarkerMatch - 1, kVersionMarker,
                               kMarkerMatch);
      const uint64_t i = hit ? static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - image) : end;
      if (!bspTaken && kBspOffset < end && kBspOffset <= i) takeBsp();
      if (!hit) break;
      const uint64_t textAt = i + kMarkerLength;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kVersionLength, size - textAt));
      std::memset(m_szVersionText, 0, sizeof m_szVersionText);
      std::memcpy(m_szVersionText, image + textAt, n);
      LogInfo(kRed, "@@Binary ver : %s\n", m_szVersionText);
      from = i + 1;
    }
    if (!bspTaken && kBspOffset < end) takeBsp();
  }

  const bool parsed = parse_bsp_ver(std::string_view(m_szBspText, sizeof m_szBspText), &m_bspBinary);
  LogInfo(kBlack, "bianry check parse bsp ver : %s\n", parsed ? "pass" : "fail");
  if (!m_bspBinary.valid) {
    WriteLog("WM_USER_BTN_CTRL BTN_ENABLE IDS_WRONG_BSP_VER occur\n", kRed, LOG_KIND_INFO);
    PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, IDS_WRONG_BSP_VER);
    return false;
  }

  m_current_rom_type = m_bspBinary.rom_type;
  if (m_current_rom_type == APP_ROM_TYPE || m_current_rom_type == BOOT_ROM_TYPE) {
    if (m_current_rom_type == APP_ROM_TYPE) {
      WriteLog("@@current Binary type : APP\n", kRed, LOG_KIND_INFO);
    } else {
      WriteLog("@@current Binary type : BOOT\n", kRed, LOG_KIND_INFO);
    }
    if (!m_bFromPackage) {
      (m_current_rom_type == APP_ROM_TYPE ? m_nAppIndex : m_nBootIndex) = 0;
      m_imageEntries[0].size = m_nImageSize;
      m_pcZipBinaryFile[0] = m_pcBinaryFile;
    }
  }

  if (m_current_rom_type != APP_ROM_TYPE) {
    if (!m_com.IsOpen()) m_nBaudRate = 115200;
    WriteLog("CRV Bootloader Image loaded\n", kBlack, LOG_KIND_INFO);
    return true;
  }

  const std::string_view version = text::Cut(std::string_view(m_szVersionText, sizeof m_szVersionText));
  bool delimited = false;
  for (std::string_view d : kStackDelimiters) delimited = delimited || version.substr(0, d.size()) == d;
  if (!delimited) {
    m_strFilePath.clear();
    PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, IDS_WRONG_BINARY_PRODUCT);
    const auto byte = [&](size_t i) { return static_cast<unsigned>(static_cast<uint8_t>(m_szVersionText[i])); };
    LogInfo(kRed, "Wrong Image loaded, Delimiter[0]=[%02x],Delimiter[1]=[%02x],Delimiter[2]=[%02x],", byte(0), byte(1),
            byte(2));
    return false;
  }
  if (parse_ggmr_resp(version, VER_BINARY)) {
    if (!m_verInfo[VER_BINARY].wifi) {
      m_verInfo[VER_BINARY].from = FROM_KES;
      m_verInfo[VER_BINARY].prd_type = NORMAL_TYPE;
    }
  } else if (!parse_binary_stack_version(version)) {
    WriteLog("failed to binary parsing - 1\n", kRed, LOG_KIND_INFO);
    PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, IDS_BINARY_VERSION_UNKNOWN);
    return false;
  }
  WriteLog("CorvaDock Stack S/W Image loaded\n", kBlack, LOG_KIND_INFO);
  return true;
}

}  // namespace corva
