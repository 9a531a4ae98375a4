#include "cli/list_ports.h"

#include "serial/port_candidates.h"
#include "strings/terminal_text.h"

namespace corva::cli {

int ListPorts(const platform::PortDirectory& directory, std::FILE* out) {
  const auto ports = CandidatePorts(directory);
  for (const auto& port : ports) std::fprintf(out, "%s\n", EscapeControls(port).c_str());
  return static_cast<int>(ports.size());
}

}  // namespace corva::cli
