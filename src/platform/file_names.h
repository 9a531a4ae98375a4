// File names the upgrader makes from outside text (a port's name): the same safe name on every
// system, never one that Windows takes for a device.
#pragma once

#include <string>
#include <string_view>

namespace corva::platform {

// Whether Windows opens `name` (one part of a path) as a device instead of a file: CON, PRN,
// AUX, NUL, COM0 to COM9, LPT0 to LPT9, and COM or LPT with a superscript ¹, ² or ³ (UTF-8), in
// any case, alone or followed by an extension (a dot or a colon and anything after it), with
// blanks before it or not. "COM5.log" is the port COM5; "COM10", "CONSOLE" and "COM5x" are files.
bool IsReservedDeviceName(std::string_view name);

// A file name made of `text`: its last part after '/' or '\\', every character other than an
// ASCII letter, digit, '-', '_' or '.' replaced by '_', "port" when nothing is left, and a
// reserved device name given a '_' after its device part ("COM5" -> "COM5_", "nul.x" -> "nul_.x").
// A name made of it with a suffix ("-identify", ".log") is then never a device either.
std::string SafeFileName(std::string_view text);

}  // namespace corva::platform
