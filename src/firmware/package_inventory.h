// What a run and --inspect read alike from a firmware package: which entries it may hold, the
// module archive's name and ramdisk, the kind of each image (its BSP text at the fixed offset),
// the image a run starts with, and the check of an application image's version text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "firmware/records.h"
#include "firmware/version_parsers.h"

namespace corva {

// The nested module archive's entry name, and its ramdisk member's.
bool IsModulePackageName(std::string_view name);
inline constexpr std::string_view kRamdiskName = "ramdisk.platform.gz";
// The gzip member's size is the package author's number: anything above this is refused as if
// the memory could not be had.
inline constexpr uint64_t kMaxRamdiskSize = 256ull << 20;
// The size a gzip member claims: the last four bytes of the member, little-endian.
uint64_t GzipClaimedSize(const uint8_t tail[4]);
// 0 when a ramdisk of the claimed size may be unpacked, else the message a run ends with.
int RamdiskSizeMessage(uint64_t claimed);
// 0 when the ramdisk member, of the size the module archive declares, may be extracted, else the
// message a run ends with and --inspect reports: a member larger than a ramdisk may be is refused
// before anything is extracted.
int RamdiskMemberMessage(uint64_t declared);

// 0 when a package entry of `size` bytes may take a slot after `imagesSoFar` entries were loaded,
// else the message a run ends with (too big, or an eleventh image).
int PackageEntryMessage(uint64_t size, int imagesSoFar);

// One loaded package entry, as the inventory reads it.
struct InventoryEntry {
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  bool loaded = false;
  bool module = false;  // the module archive "rm5200.zip"
};
// Where each kind of image is (the last entry of its kind; -1 for none) and how many there are.
struct RomInventory {
  int app = -1;
  int boot = -1;
  int module = -1;
  int apps = 0;
  int boots = 0;
  int modules = 0;
  bool empty() const { return apps == 0 && boots == 0 && modules == 0; }
};
// Reads each entry's BSP text at its fixed offset into `records` (one per entry, cleared first;
// a module archive's record gets only its ROM type) and counts the kinds. The BSP parser's lines
// go to `log` in the entries' order.
RomInventory TakeRomInventory(const InventoryEntry* entries, int count, bsp_info_s* records, const ParseLog& log);

// The image a run checks and writes first: the stack, else the bootloader.
struct FirstImage {
  int32_t romType = 0;
  int index = -1;
};
std::optional<FirstImage> ChooseFirstImage(const RomInventory& inventory);

// The version text of an application image read into `record`: 0 when sound, else the message
// a run refuses the image with (not one of the maker's stacks, or a version it cannot read).
int CheckStackImageVersion(std::string_view version, ver_info_s* record, const ParseLog& log);

}  // namespace corva
