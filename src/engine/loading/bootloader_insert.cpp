// Putting a package's bootloader image in front of the image being upgraded.
#include "strings/string_ids.h"
#include "engine/upgrade_worker.h"

namespace corva {

uint8_t CUpgradeWorker::InsertBootloaderImage(bool force) {
  const uint32_t deviceVersion = static_cast<uint32_t>(m_bspTarget.boot_version);
  const int entries = m_nImageCount < kMaxImages ? m_nImageCount : kMaxImages;
  for (int i = 0; i < entries; ++i) {
    const image_entry_s& entry = m_imageEntries[i];
    const bsp_info_s& header = m_bspEntries[i];
    if (!entry.loaded || entry.rm5200 || header.rom_type != BOOT_ROM_TYPE) continue;
    if (!force && static_cast<uint32_t>(header.boot_version) < deviceVersion) continue;
    // The bootloader may stand first already: the identity dialogue ran again after the port was
    // lost, or the run began with it. Shifting the queue then would put the bootloader in the
    // place of the image behind it, and that image would never be written.
    if (m_current_rom_type != BOOT_ROM_TYPE) {
      m_bNextSequence = 1;
      m_next_rom_type = m_current_rom_type;
    }
    m_pcBinaryFile = m_pcZipBinaryFile[i];
    m_nImageSize = entry.size;
    WriteLog("appropriate Bootloader image found", kRed, LOG_KIND_INFO);
    return 1;
  }
  WriteLog("Bootloader image not exist", kRed, LOG_KIND_INFO);
  PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, IDS_BOOT_UPGRADE_REQUIRED);
  return 0;
}

}  // namespace corva
