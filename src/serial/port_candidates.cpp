#include "serial/port_candidates.h"

#include <algorithm>

namespace corva {

std::vector<std::string> MatchConverterPorts(const std::vector<std::string>& serialPorts,
                                             const std::vector<std::string>& converterPorts) {
  std::vector<std::string> matched;
  for (const auto& name : serialPorts) {
    const bool converter = std::find(converterPorts.begin(), converterPorts.end(), name) != converterPorts.end();
    const bool added = std::find(matched.begin(), matched.end(), name) != matched.end();
    if (converter && !added) matched.push_back(name);
  }
  return matched;
}

std::vector<std::string> CandidatePorts(const platform::PortDirectory& directory) {
  std::vector<std::string> converterPorts;
  for (const auto& device : directory.ConverterDevices()) {
    converterPorts.insert(converterPorts.end(), device.portNames.begin(), device.portNames.end());
  }
  return MatchConverterPorts(directory.SerialPorts(), converterPorts);
}

}  // namespace corva
