#pragma once

#include <string>
#include <vector>

#include "platform/port_directory.h"

namespace corva {

// The present ports of the converter, in the order of the serial-port map: every listed port
// that a converter device holds (exact, case-sensitive names), each once.
std::vector<std::string> MatchConverterPorts(const std::vector<std::string>& serialPorts,
                                             const std::vector<std::string>& converterPorts);

// The candidates the port search would probe now.
std::vector<std::string> CandidatePorts(const platform::PortDirectory& directory);

}  // namespace corva
