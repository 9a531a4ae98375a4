// The version parsers as functions over the records, for the worker (which logs what they say)
// and for inspecting a firmware file without a device. Each takes the text as it was received or
// found; a NUL ends it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "firmware/records.h"

namespace corva {

// Where a parser's log lines go (the worker writes them in red); may be empty.
using ParseLog = std::function<void(const std::string& line)>;

// A BSP text: an image's (`target` false) or the device's "+HWVER: " reply (`target` true, which
// also ends at CR or LF). `onHardware6` is called when the hardware character is '6'.
bool ParseBspText(std::string_view text, bsp_info_s* record, bool target, const ParseLog& log,
                  const std::function<void()>& onHardware6 = {});
// The stack version text of an application image: "...CORVA_DOCK_TYPE_<origin>_<kind>_<variant>_V1.2.3".
bool ParseStackVersionText(std::string_view text, ver_info_s* record, const ParseLog& log);
// The version text of the legacy form ("CorvaDock_WiFi_V2.13 Jan 5 2015 09:08:07").
bool ParseVersionText(std::string_view text, ver_info_s* record, const ParseLog& log);
// Keeps date_valid only for a build date in range.
void CheckBuildDate(ver_info_s* record);
// A module version: the text after "+BTVER: " or the package's information block.
bool ParseModuleVersionText(std::string_view text, ver_info_s* record, const ParseLog& log);

// Whether an application image's version text begins as the maker's stacks do.
bool IsStackVersionText(std::string_view version);
// An application image's version text in either form: the legacy one, else the typed one.
bool ReadStackVersion(std::string_view version, ver_info_s* record, const ParseLog& log);

// The two texts of a stack or bootloader image: the BSP text at its fixed offset and the last
// version text after a version marker. `seen` is called for each, in the order of the scan
// (true for the BSP text).
// The BSP text of a stack or bootloader image: the (up to) 64 bytes at offset 85, fewer when the
// image ends sooner, none when it has 85 bytes or less. Where every reader takes it: the run's
// inventory, the image check's scan and --inspect.
std::string_view BspTextAt(const uint8_t* image, uint64_t size);

struct ImageTexts {
  char bsp[256] = {};
  char version[256] = {};
};
void ScanImageTexts(const uint8_t* image, uint64_t size, ImageTexts* texts,
                    const std::function<void(bool bsp, const char* text)>& seen = {});

// The module's information block in a decompressed module ramdisk: its offset and length.
bool FindModuleInformation(const uint8_t* ramdisk, uint64_t size, uint64_t* blockAt, size_t* blockSize);
// The version text of the information block: from its first digit to its NUL; none without a digit.
std::optional<std::string> ModuleVersionFromBlock(const uint8_t* block, size_t size);

}  // namespace corva
