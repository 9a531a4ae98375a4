/*
 * Gives image kinds their printable names and fills the two 16-byte text fields of the setup
 * record, both through one helper.
 */
#include "sim/device_config.h"

#include <algorithm>

namespace corva::sim {

const char* ImageKindName(ImageKind kind) {
  switch (kind) {
    case ImageKind::App: return "app";
    case ImageKind::Boot: return "boot";
    case ImageKind::Module: return "module";
  }
  return "?";
}

namespace {
// A 16-byte text field: the text, NUL-padded, cut at 16.
std::array<uint8_t, 16> TextField(const std::string& text) {
  std::array<uint8_t, 16> field{};
  // A 15-digit IMEI leaves one NUL at the end; 16 or more characters leave no terminator.
  std::copy_n(text.begin(), std::min<size_t>(text.size(), field.size()), field.begin());
  return field;
}
}  // namespace

void DeviceConfig::SetImei(const std::string& text) {
  if (text == "none") {
    imei.fill(0xFF);
  } else {
    imei = TextField(text);
  }
}

void DeviceConfig::SetTetraVersion(const std::string& text) { tetraVersion = TextField(text); }

}  // namespace corva::sim
