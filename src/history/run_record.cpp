#include "history/run_record.h"

#include <charconv>

#include "strings/terminal_text.h"

namespace corva::history {

namespace {

std::optional<std::string> Text(const std::string& value) { return value; }

std::optional<std::string> Number(const std::optional<int>& value) {
  if (!value) return std::nullopt;
  return std::to_string(*value);
}

std::optional<int> ParseNumber(const std::optional<std::string>& cell) {
  if (!cell || cell->empty()) return std::nullopt;
  int value = 0;
  const char* begin = cell->data();
  const char* end = begin + cell->size();
  auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::string OrEmpty(const std::optional<std::string>& cell) { return cell.value_or(std::string()); }

}  // namespace

const std::vector<std::string>& ColumnNames() {
  static const std::vector<std::string> names = {
      "run_id",       "started",     "ended",        "front_end",      "app_version",
      "station",      "operator",    "port",         "usb_serial",     "imei",
      "model",        "stack_before", "boot_before", "module_before",  "stack_after",
      "boot_after",   "module_after", "images_written", "package",     "package_sha256",
      "outcome",      "outcome_text", "exit_class",  "identify_only",  "log_path",
      "signature_key", "signature"};
  return names;
}

std::vector<std::string> SplitImages(const std::string& joined) {
  std::vector<std::string> images;
  size_t start = 0;
  while (start < joined.size()) {
    size_t comma = joined.find(',', start);
    if (comma == std::string::npos) comma = joined.size();
    if (comma > start) images.push_back(joined.substr(start, comma - start));
    start = comma + 1;
  }
  return images;
}

std::string JoinImages(const std::vector<std::string>& images) {
  std::string joined;
  for (const std::string& image : images) {
    if (!joined.empty()) joined += ',';
    joined += image;
  }
  return joined;
}

RunRecord StorableRecord(RunRecord r) {
  auto valid = [](std::string& text) { text = ValidUtf8(text); };
  auto validIfAny = [&](std::optional<std::string>& text) {
    if (text) valid(*text);
  };
  for (std::string* text : {&r.runId, &r.started, &r.frontEnd, &r.appVersion, &r.station, &r.operatorName}) valid(*text);
  for (std::optional<std::string>* text :
       {&r.ended, &r.port, &r.usbSerial, &r.imei, &r.model, &r.stackBefore, &r.bootBefore, &r.moduleBefore,
        &r.stackAfter, &r.bootAfter, &r.moduleAfter, &r.package, &r.packageSha256, &r.outcomeText, &r.logPath,
        &r.signatureKey, &r.signature}) {
    validIfAny(*text);
  }
  for (std::string& image : r.imagesWritten) valid(image);
  return r;
}

std::vector<std::optional<std::string>> Cells(const RunRecord& r) {
  return {Text(r.runId),       Text(r.started),     r.ended,          Text(r.frontEnd),
          Text(r.appVersion),  Text(r.station),     Text(r.operatorName), r.port,
          r.usbSerial,         r.imei,              r.model,          r.stackBefore,
          r.bootBefore,        r.moduleBefore,      r.stackAfter,     r.bootAfter,
          r.moduleAfter,       Text(JoinImages(r.imagesWritten)), r.package, r.packageSha256,
          Number(r.outcome),   r.outcomeText,       Number(r.exitClass),
          Text(r.identifyOnly ? "1" : "0"), r.logPath, r.signatureKey, r.signature};
}

RunRecord FromCells(const std::vector<std::optional<std::string>>& c) {
  RunRecord r;
  if (c.size() < ColumnNames().size()) return r;
  r.runId = OrEmpty(c[0]);
  r.started = OrEmpty(c[1]);
  r.ended = c[2];
  r.frontEnd = OrEmpty(c[3]);
  r.appVersion = OrEmpty(c[4]);
  r.station = OrEmpty(c[5]);
  r.operatorName = OrEmpty(c[6]);
  r.port = c[7];
  r.usbSerial = c[8];
  r.imei = c[9];
  r.model = c[10];
  r.stackBefore = c[11];
  r.bootBefore = c[12];
  r.moduleBefore = c[13];
  r.stackAfter = c[14];
  r.bootAfter = c[15];
  r.moduleAfter = c[16];
  r.imagesWritten = SplitImages(OrEmpty(c[17]));
  r.package = c[18];
  r.packageSha256 = c[19];
  r.outcome = ParseNumber(c[20]);
  r.outcomeText = c[21];
  r.exitClass = ParseNumber(c[22]);
  r.identifyOnly = OrEmpty(c[23]) == "1" || OrEmpty(c[23]) == "true" || OrEmpty(c[23]) == "t";
  r.logPath = c[24];
  r.signatureKey = c[25];
  r.signature = c[26];
  return r;
}

}  // namespace corva::history
