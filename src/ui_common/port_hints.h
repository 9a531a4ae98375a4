// What the command line and the Qt window add to "CorvaDock not found" when the PC itself is the
// cause: the converter is on the USB bus but no serial port was made for it.
#pragma once

#include "strings/string_ids.h"

namespace corva::ui {

// The cause and the fix, in one paragraph (no line breaks).
inline const char* ConverterWithoutPortHint() {
  return "The dock's USB-serial converter (FTDI, USB vendor 0403) is connected, but no serial port was "
         "made for it: another driver holds it, usually the braille-display driver brltty. Remove "
         "brltty (sudo apt remove brltty) if no braille display is used, or stop it "
         "(sudo systemctl mask brltty-udev.service brltty.service), then unplug the dock and plug it in again.";
}

// The hint to add to a run's outcome, or nullptr: only when the dock was not found and a converter
// without a port is on the bus (`converterWithoutPort()` is asked only then).
template <typename Check>
const char* NotFoundHint(int stringId, Check converterWithoutPort) {
  return stringId == IDS_CORVADOCK_NOT_FOUND && converterWithoutPort() ? ConverterWithoutPortHint() : nullptr;
}

}  // namespace corva::ui
