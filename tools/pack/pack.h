// Builders of CorvaDock firmware files: stack and bootloader images, the nested module archive
// and packages. The tests, the simulator, the benchmark and the demo make their fixtures with
// these; corvadock-pack is their command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corva::pack {

using Bytes = std::vector<uint8_t>;

// What fills an image or a ramdisk around its texts.
enum class Payload {
  Firmware,  // compresses to about half, as real firmware does
  Random,    // does not compress
  Zero,
};

// The marker in front of an image's version text, and the information block's marker.
constexpr std::string_view kVersionMarker = "15a82b0b-4b06-40ce-a9be-46547918955f";
constexpr std::string_view kInfoMarker = "CORVAdockRM5200MeridoxInformation";
constexpr size_t kBspOffset = 85;
constexpr size_t kBspField = 64;
constexpr size_t kInfoText = 100;

// A BSP text: "S6" + boot kind + ROM type ('A' stack, 'B' bootloader) + seven model characters +
// " V" + the version, for example BspText('N', 'A', "2.1.3") = "S6NACRVDOCK V2.1.3".
std::string BspText(char bootKind, char romType, std::string_view version, std::string_view model = "CRVDOCK");

struct ImageSpec {
  std::string bsp = "S6NACRVDOCK V1.0.0";  // written at offset 85, NUL-padded to 64 bytes
  std::string version;                     // the version text after the marker
  bool marker = true;                      // write the marker and the version text
  std::optional<uint64_t> markerAt;        // where the marker goes; right after the BSP field by default
  uint64_t size = 0;                       // the whole image; grown to hold the texts
  Payload payload = Payload::Firmware;
  uint32_t seed = 1;
};
Bytes MakeImage(const ImageSpec& spec);

// Bytes of the given kind, reproducible from the seed.
Bytes MakePayload(uint64_t size, Payload payload, uint32_t seed);

// A gzip member of `data`; `claimedSize` replaces the size in its last four bytes.
Bytes MakeGzip(const Bytes& data, std::optional<uint32_t> claimedSize = std::nullopt);

struct PackageEntry {
  std::string name;
  Bytes data;
  bool folder = false;        // a folder entry: name ending in '/', nothing stored
  std::string password;       // encrypted with the zip format's traditional encryption
  uint16_t method = 8;        // 0 stored, 8 deflate; any other number is written as the raw bytes
  std::optional<uint64_t> declaredSize;  // an uncompressed size that is not the data's
  std::optional<uint32_t> declaredCrc;   // a CRC that is not the data's
};
// A zip archive of the entries, in order (a .cbz package, or the module archive).
Bytes MakePackage(const std::vector<PackageEntry>& entries);

struct ModuleSpec {
  std::string versionText = "2.0.11, BT3.0, Mar 10 2016 14:22:05";
  bool ramdisk = true;    // holds "ramdisk.platform.gz"
  bool infoBlock = true;  // the ramdisk carries the information block
  uint64_t ramdiskSize = 256 * 1024;
  std::optional<uint64_t> infoAt;  // where the block goes; the middle by default
  Payload payload = Payload::Firmware;
  std::optional<uint32_t> claimedSize;  // a gzip size that lies
  uint32_t seed = 7;
};
// The decompressed ramdisk.
Bytes MakeRamdisk(const ModuleSpec& spec);
// "rm5200.zip": the module archive holding "ramdisk.platform.gz".
Bytes MakeModuleArchive(const ModuleSpec& spec);

bool WriteFile(const std::string& path, const Bytes& data);
std::optional<Bytes> ReadFile(const std::string& path);

}  // namespace corva::pack
