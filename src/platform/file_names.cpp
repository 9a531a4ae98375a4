#include "platform/file_names.h"

namespace corva::platform {

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// The part of a name Windows compares with the device names: up to the first dot or colon,
// blanks at its end left out.
std::string_view DevicePart(std::string_view name) {
  std::string_view part = name.substr(0, name.find_first_of(".:"));
  while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
  return part;
}

}  // namespace

bool IsReservedDeviceName(std::string_view name) {
  const std::string_view part = DevicePart(name);
  for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
    if (SameLetters(part, device)) return true;
  }
  if (part.size() < 4) return false;
  const std::string_view stem = part.substr(0, 3);
  if (!SameLetters(stem, "COM") && !SameLetters(stem, "LPT")) return false;
  const std::string_view number = part.substr(3);
  if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
  // The superscripts one, two and three: U+00B9, U+00B2, U+00B3.
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

std::string SafeFileName(std::string_view text) {
  const size_t slash = text.find_last_of("/\\");
  std::string name(slash == std::string_view::npos ? text : text.substr(slash + 1));
  for (char& c : name) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.';
    if (!keep) c = '_';
  }
  if (name.empty()) return "port";
  if (IsReservedDeviceName(name)) {
    // Built anew rather than by insert(), which GCC 12 misreads as an overlapping copy (-Wrestrict).
    const size_t at = DevicePart(name).size();
    name = name.substr(0, at) + "_" + name.substr(at);
  }
  return name;
}

}  // namespace corva::platform
