#include "firmware/firmware_inspect.h"

#include <zlib.h>

#include <algorithm>
#include <iterator>

#include "firmware/package_inventory.h"
#include "firmware/rom_types.h"
#include "firmware/text_scan.h"
#include "firmware/version_parsers.h"
#include "firmware/zip_reader.h"
#include "platform/files.h"
#include "strings/string_ids.h"

namespace corva {

namespace {

// A gzip member held in memory, decompressed whole into `out`; its trailer's size must match
// and its check value be good, as a run requires.
int Gunzip(const std::vector<uint8_t>& member, std::vector<uint8_t>* out) {
  if (member.size() < 4) return IDS_RM5200_GZIP_FAIL;
  const size_t n = member.size();
  const uint64_t claimed = GzipClaimedSize(member.data() + n - 4);
  if (const int refused = RamdiskSizeMessage(claimed)) return refused;
  out->assign(static_cast<size_t>(claimed), 0);
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return IDS_RM5200_GZIP_FAIL;  // gzip only
  z.next_in = const_cast<Bytef*>(member.data());
  z.avail_in = static_cast<uInt>(member.size());
  uint8_t spare = 0;
  z.next_out = out->empty() ? &spare : out->data();
  z.avail_out = static_cast<uInt>(out->size());
  int result = inflate(&z, Z_FINISH);
  const bool whole = result == Z_STREAM_END && z.total_out == claimed;
  inflateEnd(&z);
  return whole ? 0 : IDS_RM5200_GZIP_FAIL;
}

// The module archive's version: its ramdisk's information block.
void InspectModule(const std::vector<uint8_t>& archive, InspectedEntry* e) {
  auto zip = ZipReader::OpenMemory(archive.data(), archive.size());
  if (!zip) return;  // a run finds no ramdisk in it either
  for (uint64_t i = 0; i < zip->Count(); ++i) {
    ZipEntryInfo info;
    if (!zip->Info(i, &info)) break;
    if (info.empty() || info.name != kRamdiskName) continue;
    if (const int refused = RamdiskMemberMessage(info.uncompressedSize)) {
      e->messageId = refused;
      return;
    }
    std::vector<uint8_t> member(static_cast<size_t>(info.uncompressedSize));
    if (zip->ExtractToMemory(i, member.data(), member.size()) != ZipResult::Ok) {
      e->messageId = IDS_RM5200_EXTRACT_FAIL;
      return;
    }
    std::vector<uint8_t> ramdisk;
    if (const int failed = Gunzip(member, &ramdisk)) {
      e->messageId = failed;
      return;
    }
    uint64_t blockAt = 0;
    size_t blockSize = 0;
    if (!FindModuleInformation(ramdisk.data(), ramdisk.size(), &blockAt, &blockSize)) continue;
    const auto text = ModuleVersionFromBlock(ramdisk.data() + blockAt, blockSize);
    if (!text) {
      e->messageId = IDS_RM5200_INFO_FAIL;
      return;
    }
    e->moduleText = *text;
    e->module = ver_info_s{};
    ParseModuleVersionText(*text, &e->module, {});
  }
}

// A stack or bootloader image: its kind as the run's inventory reads it (the BSP text at its
// offset), then the header check a run makes before writing the image. The check finds the BSP
// text only where its scan passes the offset, 37 bytes before the image's end: an image of 122
// bytes or less has a kind but fails the check.
void InspectImage(const std::vector<uint8_t>& image, InspectedEntry* e) {
  ParseBspText(BspTextAt(image.data(), image.size()), &e->bsp, false, {});
  e->romType = e->bsp.rom_type;
  ImageTexts texts;
  ScanImageTexts(image.data(), image.size(), &texts);
  bsp_info_s checked;
  ParseBspText(std::string_view(texts.bsp, sizeof texts.bsp), &checked, false, {});
  if (!checked.valid) {
    e->messageId = IDS_WRONG_BSP_VER;
    return;
  }
  if (e->romType != APP_ROM_TYPE) return;
  const std::string_view version = text::Cut(std::string_view(texts.version, sizeof texts.version));
  e->versionText = std::string(version);
  e->messageId = CheckStackImageVersion(version, &e->stack, {});
}

}  // namespace

FirmwareInspection InspectFirmware(const FirmwareFile& file) {
  FirmwareInspection r;
  if (!file.facts.taken()) {
    r.messageId = IntakeMessage(file.facts);
    return r;
  }
  auto zip = ZipReader::OpenMemory(file.bytes.data(), file.bytes.size());
  if (!zip) {
    // Not a zip archive: a plain image, as a run takes it.
    const uint64_t size = file.bytes.size();
    if (size > kMaxImageSize) {
      r.messageId = IDS_FILE_SIZE_BIG;
      return r;
    }
    InspectedEntry e;
    e.name = file.facts.name;
    e.size = size;
    InspectImage(file.bytes, &e);
    if (e.messageId == 0 && e.romType != APP_ROM_TYPE && e.romType != BOOT_ROM_TYPE) e.messageId = IDS_WRONG_BSP_VER;
    e.order = e.messageId == 0 ? 1 : 0;
    r.messageId = e.messageId;
    r.entries.push_back(e);
    return r;
  }

  r.package = true;
  int images = 0;
  for (uint64_t i = 0; i < zip->Count(); ++i) {
    ZipEntryInfo info;
    if (!zip->Info(i, &info)) {
      r.messageId = IDS_ZIPPED_FILE_ERROR_01;
      return r;
    }
    if (info.empty()) continue;  // a folder
    InspectedEntry e;
    e.name = info.name;
    e.size = info.uncompressedSize;
    // The loading faults end a run at once, in the archive's order.
    e.messageId = PackageEntryMessage(info.uncompressedSize, images);
    if (info.uncompressedSize <= kMaxImageSize) ++images;
    std::vector<uint8_t> data;
    if (e.messageId == 0) {
      data.resize(static_cast<size_t>(info.uncompressedSize));
      const ZipResult extracted = zip->ExtractToMemory(i, data.data(), data.size());
      if (extracted == ZipResult::NeedsPassword) e.messageId = IDS_PASSWORD_PROTECTED;
      if (extracted != ZipResult::Ok && e.messageId == 0) e.messageId = IDS_ZIPPED_FILE_ERROR_01;
    }
    if (e.messageId == 0 && IsModulePackageName(info.name)) {
      e.romType = RM5200_ROM_TYPE;
      InspectModule(data, &e);
    }
    if (e.messageId != 0 && r.messageId == 0) r.messageId = e.messageId;
    if (e.messageId == 0 && e.romType != RM5200_ROM_TYPE) {
      // The kind of an image comes from its BSP text, as the run's inventory reads it.
      InspectImage(data, &e);
      if (!e.bsp.valid && e.bsp.rom_type != 0) e.romType = e.bsp.rom_type;
      if (e.romType == 0) e.messageId = 0;  // not an image: the run passes over it
    }
    r.entries.push_back(std::move(e));
    if (r.messageId != 0) return r;  // the run stops loading here
  }

  // The run writes one of each kind, the last of its kind in the archive, in the fixed order.
  int last[3] = {-1, -1, -1};
  const int32_t kinds[3] = {RM5200_ROM_TYPE, BOOT_ROM_TYPE, APP_ROM_TYPE};
  for (size_t i = 0; i < r.entries.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      if (r.entries[i].romType == kinds[k]) last[k] = static_cast<int>(i);
    }
  }
  if (last[0] < 0 && last[1] < 0 && last[2] < 0) {
    r.messageId = IDS_ZIPPED_FILE_ERROR_01;
    return r;
  }
  if (last[1] < 0 && last[2] < 0) {
    // A module alone is never written: a run needs a stack or a bootloader to start with.
    r.nothingToWrite = true;
    return r;
  }
  int order = 0;
  for (int k = 0; k < 3; ++k) {
    if (last[k] >= 0) r.entries[static_cast<size_t>(last[k])].order = ++order;
  }
  // The image a run checks first (the stack, else the bootloader), then the others as they come.
  const int first = last[2] >= 0 ? last[2] : last[1];
  if (first >= 0 && r.entries[static_cast<size_t>(first)].messageId != 0) {
    r.messageId = r.entries[static_cast<size_t>(first)].messageId;
  }
  for (int k = 0; k < 3 && r.messageId == 0; ++k) {
    if (last[k] >= 0) r.messageId = r.entries[static_cast<size_t>(last[k])].messageId;
  }
  return r;
}

}  // namespace corva
