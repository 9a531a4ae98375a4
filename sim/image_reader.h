// What a device learns from an image it has just flashed: the BSP text of a bootloader, the
// version text of a stack, the module version inside a module package.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corva::sim {

// The BSP text at offset 85: at most 64 bytes, up to the first NUL. Empty when the image ends
// before it.
std::string BspTextOf(const std::vector<uint8_t>& image);

// The version text after the last version marker (matched on its first 32 characters): at most
// 255 bytes, up to the first NUL. None without a marker.
std::optional<std::string> VersionTextOf(const std::vector<uint8_t>& image);

// The module version of a module package ("rm5200.zip" holding "ramdisk.platform.gz" whose
// content carries the information marker and 100 bytes of text): the text from its first digit
// up to the first NUL. None when any layer is missing or unreadable.
std::optional<std::string> ModuleVersionOf(const std::vector<uint8_t>& package);

// The text that follows the first "_V" and a digit in a version text ("CorvaDock_WiFi_V2.13 Jan 5 2015 09:08:07"
// gives "2.13 Jan 5 2015 09:08:07"); the whole text when it has none.
std::string VersionNumbersOf(const std::string& versionText);

}  // namespace corva::sim
