/*
 * Sorts a package's loaded entries by ROM type and turns the size, count and version checks into
 * message ids, with 0 for accepted. ChooseFirstImage works on the inventory that TakeRomInventory
 * returns, so that call comes first. Nothing is kept between calls.
 */
#include "firmware/package_inventory.h"

#include <algorithm>
#include <cstring>

#include "firmware/rom_types.h"
#include "strings/string_ids.h"

namespace corva {

namespace {

constexpr size_t kBspLength = 64;

}  // namespace

bool IsModulePackageName(std::string_view name) { return name == "rm5200.zip" || name == "RM5200.zip"; }

// Each byte is widened before its shift, so a last byte of 0x80 or more cannot reach an int's sign
// bit. Bytes 00 00 00 10 give 268435456, exactly kMaxRamdiskSize, which still passes.
uint64_t GzipClaimedSize(const uint8_t tail[4]) {
  return uint64_t{tail[0]} | uint64_t{tail[1]} << 8 | uint64_t{tail[2]} << 16 | uint64_t{tail[3]} << 24;
}

int RamdiskSizeMessage(uint64_t claimed) { return claimed > kMaxRamdiskSize ? IDS_MEM_ALLOC_FAIL : 0; }

int RamdiskMemberMessage(uint64_t declared) { return declared > kMaxRamdiskSize ? IDS_RM5200_EXTRACT_FAIL : 0; }

int PackageEntryMessage(uint64_t size, int imagesSoFar) {
  if (size > kMaxImageSize) return IDS_FILE_SIZE_BIG;
  if (imagesSoFar >= kMaxImages) return IDS_ZIPPED_FILE_ERROR_01;  // an eleventh image has no slot
  return 0;
}

RomInventory TakeRomInventory(const InventoryEntry* entries, int count, bsp_info_s* records, const ParseLog& log) {
  RomInventory inventory;
  for (int i = 0; i < count; ++i) {
    if (!entries[i].loaded) continue;
    bsp_info_s& record = records[i];
    record = bsp_info_s{};  // nothing of an earlier package may count for this one
    if (entries[i].module) {
      record.rom_type = RM5200_ROM_TYPE;
      continue;
    }
    const std::string_view bsp = BspTextAt(entries[i].data, entries[i].size);
    if (!bsp.empty()) std::memcpy(record.text, bsp.data(), bsp.size());
  }
  for (int i = 0; i < count; ++i) {
    if (!entries[i].loaded) continue;
    if (entries[i].module) {
      ++inventory.modules;
      inventory.module = i;
      continue;
    }
    bsp_info_s& record = records[i];
    const std::string_view text(record.text, strnlen(record.text, kBspLength));
    // The result is ignored because the count goes by rom_type alone: "S61A" without " V" still
    // counts as an application, though not valid, while "S51A" stops at the hardware character and
    // counts as nothing.
    ParseBspText(text, &record, false, log);
    if (record.rom_type == APP_ROM_TYPE) {
      ++inventory.apps;
      inventory.app = i;
    } else if (record.rom_type == BOOT_ROM_TYPE) {
      ++inventory.boots;
      inventory.boot = i;
    }
  }
  return inventory;
}

std::optional<FirstImage> ChooseFirstImage(const RomInventory& inventory) {
  if (inventory.app != -1) return FirstImage{APP_ROM_TYPE, inventory.app};
  // A package with only a module archive yields nullopt, although its inventory is not empty().
  if (inventory.boot != -1) return FirstImage{BOOT_ROM_TYPE, inventory.boot};
  return std::nullopt;
}

int CheckStackImageVersion(std::string_view version, ver_info_s* record, const ParseLog& log) {
  if (!IsStackVersionText(version)) return IDS_WRONG_BINARY_PRODUCT;
  if (!ReadStackVersion(version, record, log)) return IDS_BINARY_VERSION_UNKNOWN;
  return 0;
}

}  // namespace corva
