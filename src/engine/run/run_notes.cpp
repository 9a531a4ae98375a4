#include "engine/run_notes.h"

#include <cerrno>
#include <string>

#include "at/commands.h"

namespace corva {

bool IsPortPermissionDenied(const LogLine& line) {
  static const std::string marker = "Port Open fail err-code[" + std::to_string(EACCES) + "]";
  return line.kind == LOG_KIND_INFO && line.text.find(marker) != std::string::npos;
}

const char* PortPermissionHint() {
  return "A serial port could not be opened (permission denied). Add your user to the dialout group "
         "(sudo usermod -aG dialout $USER, then log in again) or install the project's udev rule.";
}

bool IsLoaderSwitch(const LogLine& line) {
  if (line.kind != LOG_KIND_TX) return false;
  for (const AtCommand* command : {&kCmdUpApp, &kCmdUpBoot, &kCmdWupg}) {
    if (line.text == command->logText) return true;
  }
  return false;
}

}  // namespace corva
