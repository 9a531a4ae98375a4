// The port list of the port setup dialog, as both windows show it.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/port_directory.h"

namespace corva::ui {

inline constexpr size_t kMaxListedPorts = 255;

// Port names in numeric order: runs of digits compare by value, so ttyUSB2 comes before
// ttyUSB10 and COM3 before COM10; at most kMaxListedPorts names are kept.
inline std::vector<std::string> SortPortNames(std::vector<std::string> names) {
  if (names.size() > kMaxListedPorts) names.resize(kMaxListedPorts);
  std::stable_sort(names.begin(), names.end(), platform::PortNameLess);
  return names;
}

// The name a port is listed under: a device path such as \\.\COM7 stands for COM7.
inline std::string ListedPortName(const std::string& port) {
  return !port.empty() && port[0] == '\\' ? port.substr(std::min<size_t>(4, port.size())) : port;
}

}  // namespace corva::ui
