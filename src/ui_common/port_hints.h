// What the front ends add to an outcome so that the user knows the next step: "CorvaDock not found"
// when the PC itself is the cause (the converter is on the USB bus but no serial port was made for
// it), and a dock left in its loader.
#pragma once

#include <string>
#include <vector>

#include "strings/string_ids.h"
#include "strings/string_table.h"

namespace corva::ui {

// The cause and the fix, in one paragraph (no line breaks).
inline const char* ConverterWithoutPortHint() {
  return "The dock's USB-serial converter (FTDI, USB vendor 0403) is connected, but no serial port was "
         "made for it: another driver holds it, usually the braille-display driver brltty. Remove "
         "brltty (sudo apt remove brltty) if no braille display is used, or stop it "
         "(sudo systemctl mask brltty-udev.service brltty.service), then unplug the dock and plug it in again.";
}

// What to do about a dock left in its loader (a run stopped or cut off while writing it).
inline const char* LeftInLoaderAdvice() {
  return "Unplug the dock and plug it in again: a dock left in its loader starts in EMERGENCY mode, and "
         "a new run finishes the upgrade.";
}

// The outcomes that a dock waiting in its loader gives a new run, which it does not answer: "CorvaDock
// not found" after the port search, the connection failed on a port given.
inline bool MayBeLeftInLoader(int stringId) {
  return stringId == IDS_CORVADOCK_NOT_FOUND || stringId == IDS_CONNECTION_FAIL;
}

// The hint to add to a run's outcome, or nullptr: only when the dock was not found and a converter
// without a port is on the bus (`converterWithoutPort()` is asked only then).
template <typename Check>
const char* NotFoundHint(int stringId, Check converterWithoutPort) {
  return stringId == IDS_CORVADOCK_NOT_FOUND && converterWithoutPort() ? ConverterWithoutPortHint() : nullptr;
}

// A run that ended because the port the user chose cannot be opened (no such port, not a serial
// port, in use, not allowed).
inline bool IsPortRefusal(int stringId) {
  return stringId == IDS_PORT_NOT_FOUND || stringId == IDS_PORT_NOT_SERIAL || stringId == IDS_PORT_IN_USE ||
         stringId == IDS_PORT_NO_PERMISSION;
}

// Such an outcome's text on one line: the port first, and for a port in use the programs that
// hold it, as far as the system tells (`holders`: ProgramsUsing).
inline std::string PortRefusalText(int stringId, const std::string& port, const std::vector<std::string>& holders) {
  std::string text = port + ": " + OneLine(MessageText(stringId));
  if (stringId != IDS_PORT_IN_USE) return text;
  if (holders.empty()) return text + " (The system does not say which program: it may be another user's.)";
  text += " (In use by ";
  for (size_t i = 0; i < holders.size(); ++i) text += (i ? ", " : "") + holders[i];
  return text + ".)";
}

}  // namespace corva::ui
