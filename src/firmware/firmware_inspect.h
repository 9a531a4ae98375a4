// What a firmware file holds, read with the parsers a run uses but without a device: every
// entry's kind, size and version texts, the order a run writes them, and the outcome a run would
// give a broken file or entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "firmware/firmware_file.h"
#include "firmware/records.h"

namespace corva {

struct InspectedEntry {
  std::string name;
  uint64_t size = 0;
  int32_t romType = 0;       // APP_ROM_TYPE, BOOT_ROM_TYPE, RM5200_ROM_TYPE, or 0 when unknown
  bsp_info_s bsp;            // the BSP text and its fields (stack and bootloader)
  std::string versionText;   // the stack's version text
  ver_info_s stack;          // the stack's version
  std::string moduleText;    // the module version text of the nested archive's information block
  ver_info_s module;
  int messageId = 0;         // the message a run gives this entry; 0 when sound
  int order = 0;             // its place among the images a run writes (1 first); 0 never written
};

struct FirmwareInspection {
  bool package = false;  // a package (zip); else a plain image
  std::vector<InspectedEntry> entries;
  int messageId = 0;     // the message a run gives this file; 0 when sound
  bool nothingToWrite = false;  // no stack or bootloader image: a run ends without a message
};

// Reads the file as it was taken in (never the file again).
FirmwareInspection InspectFirmware(const FirmwareFile& file);

}  // namespace corva
