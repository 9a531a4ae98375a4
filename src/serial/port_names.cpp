#include "serial/port_names.h"

#include <algorithm>
#include <cctype>

namespace corva {

namespace {

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

bool SamePortName(const std::string& listed, const std::string& wanted) { return listed == wanted; }

const std::string* ListedPort(const std::vector<std::string>& listed, const std::string& wanted) {
  for (const auto& port : listed) {
    if (SamePortName(port, wanted)) return &port;
  }
  return nullptr;
}

std::string SystemPortName(const std::string& typed, const std::vector<std::string>& listed,
                           const std::function<std::string(const std::string&)>& deviceNode) {
  std::string name = typed;
  if (StartsWith(name, "\\\\.\\")) name.erase(0, 4);
  if (name.empty()) return typed;
  // An exact match first: on a system whose names differ only in case, the typed one is meant.
  for (const auto& port : listed) {
    if (port == name) return port;
  }
  for (const auto& port : listed) {
    if (SameIgnoringCase(port, name)) return port;
  }
  // A listed kernel name (ttyUSB0) opens as /dev/ttyUSB0.
  if (StartsWith(name, "/dev/")) {
    const std::string kernelName = name.substr(5);
    for (const auto& port : listed) {
      if (port.find('/') == std::string::npos && port == kernelName) return port;
    }
  }
  if (deviceNode) {
    const std::string node = deviceNode(name);
    if (!node.empty()) {
      for (const auto& port : listed) {
        if (deviceNode(port) == node) return port;
      }
    }
  }
  return typed;
}

}  // namespace corva
