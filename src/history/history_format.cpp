#include "history/history_format.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

#include <nlohmann/json.hpp>

#include "strings/terminal_text.h"

namespace corva::history {

std::string CsvCell(const std::string& text) {
  // As the table shows it: no control character of a dock's text reaches a terminal the CSV is
  // printed on, nor a line of its own.
  std::string cell = EscapeControls(text, LineEnds::Escape);
  if (!cell.empty() && (cell[0] == '=' || cell[0] == '+' || cell[0] == '-' || cell[0] == '@' || cell[0] == '\t' ||
                        cell[0] == '\r')) {
    cell.insert(cell.begin(), '\'');
  }
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string CsvHeader() {
  std::string line;
  for (const std::string& name : ColumnNames()) line += (line.empty() ? "" : ",") + name;
  return line;
}

std::string CsvRow(const RunRecord& record) {
  std::string line;
  bool first = true;
  for (const auto& cell : Cells(record)) {
    if (!first) line += ',';
    first = false;
    if (cell) line += CsvCell(*cell);
  }
  return line;
}

std::string JsonObject(const RunRecord& record) {
  nlohmann::ordered_json object;
  const std::vector<std::string>& names = ColumnNames();
  std::vector<std::optional<std::string>> cells = Cells(record);
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (name == "images_written") {
      std::vector<std::string> images;
      for (const std::string& image : record.imagesWritten) images.push_back(ValidUtf8(image));
      object[name] = images;
    } else if (name == "identify_only") {
      object[name] = record.identifyOnly;
    } else if (name == "outcome") {
      object[name] = record.outcome ? nlohmann::ordered_json(*record.outcome) : nlohmann::ordered_json(nullptr);
    } else if (name == "exit_class") {
      object[name] = record.exitClass ? nlohmann::ordered_json(*record.exitClass) : nlohmann::ordered_json(nullptr);
    } else if (cells[i]) {
      object[name] = ValidUtf8(*cells[i]);
    } else {
      object[name] = nullptr;
    }
  }
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string NewRunId() {
  std::random_device device;
  uint8_t bytes[16];
  for (int i = 0; i < 16; i += 4) {
    uint32_t word = device();
    for (int k = 0; k < 4; ++k) bytes[i + k] = static_cast<uint8_t>(word >> (8 * k));
  }
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

std::string IsoUtcNow() {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  int millis = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
  return text;
}

}  // namespace corva::history
