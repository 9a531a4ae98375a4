#include "cli/list_ports.h"

#include "cli/json_line.h"
#include "cli/outcome.h"
#include "cli/run_output.h"
#include "serial/port_candidates.h"
#include "strings/terminal_text.h"

namespace corva::cli {

int ListPorts(const platform::PortDirectory& directory, std::FILE* out) {
  const auto ports = CandidatePorts(directory);
  for (const auto& port : ports) std::fprintf(out, "%s\n", EscapeControls(port).c_str());
  return static_cast<int>(ports.size());
}

int RunListPorts(const platform::PortDirectory& directory, bool json) {
  constexpr const char* kNone = "no port of an FTDI converter found";
  const auto ports = CandidatePorts(directory);
  const int status = ports.empty() ? kExitNoDevice : kExitSuccess;
  if (!json) {
    for (const auto& port : ports) std::fprintf(stdout, "%s\n", EscapeControls(port).c_str());
    if (ports.empty()) std::fprintf(stderr, "corvadock-cli: %s\n", kNone);
    return status;
  }
  for (const auto& port : ports) std::printf("%s\n", JsonLine(Json{{"type", "port"}, {"port", port}}).c_str());
  const std::string text = ports.empty() ? kNone : std::to_string(ports.size()) + (ports.size() == 1 ? " port" : " ports");
  MakeJsonOutput(stdout)->Result(0, text, status);
  return status;
}

}  // namespace corva::cli
