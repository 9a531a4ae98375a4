// Image loading and the header check: a plain image file into memory, and the check of every
// image's BSP text and version text before the device is touched.
#include <cstring>
#include <new>
#include <string>


#include "strings/string_ids.h"
#include "engine/upgrade_worker.h"
#include "firmware/package_inventory.h"
#include "firmware/text_scan.h"
#include "firmware/version_parsers.h"
#include "platform/files.h"

namespace corva {

namespace {

void ReportOpenFailure(CUpgradeWorker& w) {
  w.WriteLog("WM_USER_BTN_CTRL BTN_ENABLE IDS_FILE_OPEN_FAIL occur\n", kRed, LOG_KIND_INFO);
  w.PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, IDS_FILE_OPEN_FAIL);
}

}  // namespace

bool CUpgradeWorker::load_binary_file() {
  if (m_bFileOpened || m_bBinaryBufferAllocated) free_binary_file();
  // The file was taken in whole (a FIFO or device refused without hanging the engine, a file too
  // big refused by its size before it was read); this image is those bytes.
  const FirmwareFile& file = FirmwareOfPath();
  if (IntakeMessage(file.facts) == IDS_FILE_OPEN_FAIL) {
    ReportOpenFailure(*this);
    return false;
  }
  m_bFileOpened = 1;
  m_nImageSize = file.facts.taken() ? file.bytes.size() : file.facts.read.size;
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
    // The plain image is the bytes taken in at Start, whatever has become of the file since.
    if (!m_bFileOpened || !m_firmware || m_firmware->bytes.size() != size || (size > 0 && !m_pcBinaryFile)) {
      ReportOpenFailure(*this);
      return false;
    }
    if (size > 0) std::memcpy(m_pcBinaryFile, m_firmware->bytes.data(), static_cast<size_t>(size));
  }
  if (size > 0 && !m_pcBinaryFile) {
    ReportOpenFailure(*this);
    return false;
  }
  const uint8_t* image = m_pcBinaryFile;

  // Both texts are found anew: an image without a marker must not keep another image's version.
  ImageTexts texts;
  ScanImageTexts(image, size, &texts, [this](bool bsp, const char* text) {
    if (bsp) {
      LogInfo(kRed, "@@Binary BSP ver : %s\n", text);
    } else {
      LogInfo(kRed, "@@Binary ver : %s\n", text);
    }
  });
  std::memcpy(m_szBspText, texts.bsp, sizeof m_szBspText);
  std::memcpy(m_szVersionText, texts.version, sizeof m_szVersionText);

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
  const int refused = CheckStackImageVersion(version, &m_verInfo[VER_BINARY],
                                             [this](const std::string& line) { WriteLog(line, kRed, LOG_KIND_INFO); });
  if (refused == IDS_WRONG_BINARY_PRODUCT) {
    m_strFilePath.clear();
    PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, IDS_WRONG_BINARY_PRODUCT);
    const auto byte = [&](size_t i) { return static_cast<unsigned>(static_cast<uint8_t>(m_szVersionText[i])); };
    LogInfo(kRed, "Wrong Image loaded, Delimiter[0]=[%02x],Delimiter[1]=[%02x],Delimiter[2]=[%02x],", byte(0), byte(1),
            byte(2));
    return false;
  }
  if (refused != 0) {
    WriteLog("failed to binary parsing - 1\n", kRed, LOG_KIND_INFO);
    PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, IDS_BINARY_VERSION_UNKNOWN);
    return false;
  }
  WriteLog("CorvaDock Stack S/W Image loaded\n", kBlack, LOG_KIND_INFO);
  return true;
}

}  // namespace corva
