/*
 * Stores settings as text, in a map or in an INI file, and parses integers out of that text on
 * reading. The INI side keeps no cache: a read goes through Lookup, which parses the file anew and
 * so sees what other processes wrote. A write reads all lines, changes or inserts the entry and
 * writes the whole list back, with untouched lines in their old text. EncodeValue and DecodeValue
 * mirror each other, and mutex_ keeps threads that share one object apart.
 */
#include "platform/settings.h"

#include "platform/files.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace corva::platform {

int MemorySettings::GetInt(const std::string& section, const std::string& key, int fallback) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find({section, key});
  if (it == values_.end()) return fallback;
  char* end = nullptr;
  const long value = std::strtol(it->second.c_str(), &end, 10);
  // strtol leaves end at the start when it finds no number: "abc" gives the fallback, while
  // "12abc" gives 12.
  return end == it->second.c_str() ? fallback : static_cast<int>(value);
}

std::string MemorySettings::GetString(const std::string& section, const std::string& key,
                                      const std::string& fallback) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find({section, key});
  return it == values_.end() ? fallback : it->second;
}

void MemorySettings::SetInt(const std::string& section, const std::string& key, int value) {
  SetString(section, key, std::to_string(value));
}

void MemorySettings::SetString(const std::string& section, const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  values_[{section, key}] = value;
}

namespace {

struct IniLine {
  std::string section;  // the section this line belongs to
  std::string key;  // empty for headers, comments and blank lines
  std::string raw;
};

// \r is stripped too, so a file with CRLF line ends parses the same.
std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// QSettings quotes a value that holds characters it treats specially, and escapes \ and ".
std::string EncodeValue(const std::string& value) {
  // Outer spaces need quotes because DecodeValue trims the raw text first. The empty test must
  // come before front() and back(), which are undefined on an empty string.
  const bool quote = value.find_first_of(",;=\"#") != std::string::npos || value.empty() ||
                     value.front() == ' ' || value.back() == ' ';
  std::string out;
  for (char c : value) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return quote ? "\"" + out + "\"" : out;
}

// Unescaped quotes are dropped, and a backslash yields the next character as it is: "a\"b" with
// its outer quotes becomes a"b. A lone backslash at the end is kept.
std::string DecodeValue(const std::string& raw) {
  std::string value = Trim(raw);
  std::string out;
  bool quoted = false;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '\\' && i + 1 < value.size()) {
      out.push_back(value[++i]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Lines before the first header belong to the section with the empty name. A file that cannot be
// opened gives an empty list, so reads end in the fallback.
std::vector<IniLine> ReadIni(const std::string& path) {
  std::vector<IniLine> lines;
  std::ifstream in(path);
  std::string raw;
  std::string section;
  while (std::getline(in, raw)) {
    const std::string text = Trim(raw);
    IniLine line{section, {}, raw};
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
      section = text.substr(1, text.size() - 2);
      line.section = section;
    } else if (!text.empty() && text.front() != ';' && text.front() != '#') {
      const auto eq = text.find('=');
      if (eq != std::string::npos) line.key = Trim(text.substr(0, eq));
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

bool Lookup(const std::string& path, const std::string& section, const std::string& key, std::string* value) {
  // The first match wins when a key stands twice; *value is left alone when there is none.
  for (const auto& line : ReadIni(path)) {
    if (line.section == section && line.key == key) {
      *value = DecodeValue(line.raw.substr(line.raw.find('=') + 1));
      return true;
    }
  }
  return false;
}

void MakeParents(const std::string& path) {
  // Starts at 1 to skip the root slash: /a/b/c.conf makes /a, then /a/b, and leaves the file name
  // out.
  for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
    MakeUserFolder(path.substr(0, pos));
  }
}

}  // namespace

IniSettings::IniSettings(std::string path) : path_(std::move(path)) {}

std::string IniSettings::DefaultPath() {
  std::string base;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.config";
  } else {
    base = ".config";
  }
  return base + "/ULVO/CorvaDockUpgrader.conf";
}

int IniSettings::GetInt(const std::string& section, const std::string& key, int fallback) const {
  std::lock_guard lock(mutex_);
  std::string value;
  if (!Lookup(path_, section, key, &value)) return fallback;
  char* end = nullptr;
  const long n = std::strtol(value.c_str(), &end, 10);
  return end == value.c_str() ? fallback : static_cast<int>(n);
}

std::string IniSettings::GetString(const std::string& section, const std::string& key,
                                   const std::string& fallback) const {
  std::lock_guard lock(mutex_);
  std::string value;
  return Lookup(path_, section, key, &value) ? value : fallback;
}

void IniSettings::SetInt(const std::string& section, const std::string& key, int value) {
  // No lock here: SetString takes mutex_, which is not recursive.
  SetString(section, key, std::to_string(value));
}

void IniSettings::SetString(const std::string& section, const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  std::vector<IniLine> lines = ReadIni(path_);
  const std::string entry = key + "=" + EncodeValue(value);
  bool done = false;
  size_t lastOfSection = std::string::npos;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].section != section) continue;
    lastOfSection = i;
    // No break: every duplicate of the key gets the new value, and lastOfSection ends on the
    // section's last line.
    if (lines[i].key == key) {
      lines[i].raw = entry;
      done = true;
    }
  }
  if (!done) {
    if (lastOfSection == std::string::npos) {
      // A blank line sets the new section off, unless the file is empty or already ends in one.
      if (!lines.empty() && !Trim(lines.back().raw).empty()) lines.push_back({"", "", ""});
      lines.push_back({section, "", "[" + section + "]"});
      lines.push_back({section, key, entry});
    } else {
      // Keep the new key before the blank lines that close the section.
      size_t at = lastOfSection + 1;
      while (at > 0 && Trim(lines[at - 1].raw).empty()) --at;
      // With [s], a=1 and a blank line at indexes 0 to 2, at drops from 3 to 2, so the new key
      // lands right after a=1.
      lines.insert(lines.begin() + static_cast<long>(at), IniLine{section, key, entry});
    }
  }
  std::ostringstream out;
  for (const auto& line : lines) out << line.raw << '\n';
  MakeParents(path_);
  // The old file is replaced only by a new one written whole and on the disk: a full disk keeps it.
  ReplaceFileContents(path_, out.str());
}

}  // namespace corva::platform
