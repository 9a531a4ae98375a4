// Loading the chosen firmware at Start: a package's entries into the buffer slots, the image
// inventory and the choice of the first image, or a plain image file; then its header check.
#include <algorithm>
#include <new>
#include <optional>
#include <string>

#include "strings/string_ids.h"
#include "engine/upgrade_worker.h"
#include "firmware/package_inventory.h"
#include "firmware/zip_reader.h"

namespace corva {

namespace {

// A package this upgrader cannot use as it stands: no image of any kind, an entry that is not
// what the archive declares, or more entries than the ten slots.
void ReportWrongPackage(CUpgradeWorker& w) {
  w.WriteLog("IDS_ZIPPED_FILE_ERROR_01 occur\n", kRed, LOG_KIND_INFO);
  w.PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, IDS_ZIPPED_FILE_ERROR_01);
}

void ReportNoFirstImage(CUpgradeWorker& w) {
  w.WriteLog("WM_USER_BTN_CTRLoccur\n", kRed, LOG_KIND_INFO);
  w.PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, 0);
}

}  // namespace

bool CUpgradeWorker::LoadStartImages() {
  m_bFromPackage = 0;
  if (!TakeInFirmware()) return false;

  // The package is unpacked from the bytes taken in, never from the file again.
  const FirmwareFile& file = *m_firmware;
  auto zip = file.facts.taken() ? ZipReader::OpenMemory(file.bytes.data(), file.bytes.size()) : nullptr;
  if (!zip) {
    // Not a zip archive: a plain image.
    if (!load_binary_file()) return false;
    m_bFileOpened = 1;
  } else {
    const uint64_t count = zip->Count();
    m_nImageCount = 0;
    for (uint64_t i = 0; i < count; ++i) {
      ZipEntryInfo info;
      if (!zip->Info(i, &info)) {
        ReportWrongPackage(*this);
        return false;
      }
      if (info.empty()) continue;  // a folder
      const int refused = PackageEntryMessage(info.uncompressedSize, m_nImageCount);
      if (refused == IDS_FILE_SIZE_BIG) {
        WriteLog("IDS_FILE_SIZE_BIG occur\n", kRed, LOG_KIND_INFO);
        PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, IDS_FILE_SIZE_BIG);
        return false;
      }
      if (refused != 0) {
        ReportWrongPackage(*this);  // an eleventh image has no slot
        return false;
      }
      const int slot = m_nImageCount % kMaxImages;
      image_entry_s& entry = m_imageEntries[slot];
      uint8_t* buffer = new (std::nothrow) uint8_t[info.uncompressedSize];
      if (!buffer) {
        entry.loaded = 0;
        WriteLog("IDS_MEM_ALLOC_FAIL occur\n", kRed, LOG_KIND_INFO);
        PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, IDS_MEM_ALLOC_FAIL);
        FreePackageImages();
        return false;
      }
      LogInfo(kRed, "[new count][%d] m_pcZipBinaryFile\n", m_nAllocCount);
      ++m_nAllocCount;
      m_pcZipBinaryFile[slot] = buffer;
      entry.loaded = 1;
      entry.rm5200 = IsModulePackageName(info.name) ? 1 : 0;
      entry.size = info.uncompressedSize;
      // Counted at once, so that every way out below (Disconnect included) frees this buffer too.
      ++m_nImageCount;

      const ZipResult extracted = zip->ExtractToMemory(i, buffer, info.uncompressedSize);
      if (extracted == ZipResult::NeedsPassword) {
        Disconnect(IDS_PASSWORD_PROTECTED);
        return false;
      }
      if (extracted != ZipResult::Ok) {
        ReportWrongPackage(*this);  // never an image that is not what its package declared
        return false;
      }
      if (entry.rm5200 && !unpack_rm5200_package(buffer, entry.size)) return false;
    }
    zip.reset();
    m_firmware.reset();  // every entry is in its slot now

    if (!find_rom_images(&m_nAppIndex, &m_nBootIndex, &m_nRm5200Index)) {
      ReportNoFirstImage(*this);
      return false;
    }
    RomInventory found;
    found.app = m_nAppIndex;
    found.boot = m_nBootIndex;
    const std::optional<FirstImage> first = ChooseFirstImage(found);
    if (!first) {
      ReportNoFirstImage(*this);
      return false;
    }
    m_current_rom_type = first->romType;
    const int chosen = first->index;
    m_next_rom_type = UNKNOWN_ROM_TYPE;
    m_after_next_rom_type = UNKNOWN_ROM_TYPE;
    m_nImageSize = m_imageEntries[chosen].size;
    m_pcBinaryFile = m_pcZipBinaryFile[chosen];
    m_bFromPackage = 1;
  }

  if (!ChkBinaryImage()) {
    free_binary_file();
    return false;
  }
  return true;
}

bool CUpgradeWorker::find_rom_images(int* appIndex, int* bootIndex, int* rm5200Index) {
  const int entries = std::min(m_nImageCount, kMaxImages);
  InventoryEntry inventory[kMaxImages];
  for (int i = 0; i < entries; ++i) {
    inventory[i].data = m_pcZipBinaryFile[i];
    inventory[i].size = m_imageEntries[i].size;
    inventory[i].loaded = m_imageEntries[i].loaded != 0;
    inventory[i].module = m_imageEntries[i].rm5200 != 0;
  }
  const RomInventory found = TakeRomInventory(inventory, entries, m_bspEntries,
                                              [this](const std::string& line) { WriteLog(line, kRed, LOG_KIND_INFO); });
  *appIndex = found.app;
  *bootIndex = found.boot;
  *rm5200Index = found.module;
  LogInfo(kBlack, "RM5200 image found %d\n", found.modules);
  LogInfo(kBlack, "APP_ROM_TYPE count = %d\n", found.apps);
  LogInfo(kBlack, "BOOT_ROM_TYPE count = %d\n", found.boots);
  if (found.empty()) {
    ReportWrongPackage(*this);
    return false;
  }
  return true;
}

}  // namespace corva
