#include "history/pending_runs.h"

#include <nlohmann/json.hpp>

#include <set>

#include "history/history_format.h"
#include "platform/shared_lines.h"

namespace corva::history {

std::string PendingPath(const std::string& databasePath) { return databasePath + ".pending"; }

std::string PendingLine(const RunRecord& record) {
  std::string object = JsonObject(record);
  // The history's JSON object with the revision added as its last key.
  object.pop_back();
  return object + ",\"revision\":" + std::to_string(record.revision) + "}\n";
}

std::optional<RunRecord> FromPendingLine(const std::string& line) {
  const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
  if (object.is_discarded() || !object.is_object()) return std::nullopt;
  const std::vector<std::string>& names = ColumnNames();
  std::vector<std::optional<std::string>> cells;
  for (const std::string& name : names) {
    const auto found = object.find(name);
    if (found == object.end() || found->is_null()) {
      cells.push_back(std::nullopt);
    } else if (found->is_string()) {
      cells.push_back(found->get<std::string>());
    } else if (found->is_boolean()) {
      cells.push_back(found->get<bool>() ? "1" : "0");
    } else if (found->is_number_integer()) {
      cells.push_back(std::to_string(found->get<long long>()));
    } else if (found->is_array()) {
      std::vector<std::string> images;
      for (const auto& image : *found) {
        if (image.is_string()) images.push_back(image.get<std::string>());
      }
      cells.push_back(JoinImages(images));
    } else {
      return std::nullopt;
    }
  }
  RunRecord record = FromCells(cells);
  const auto revision = object.find("revision");
  if (record.runId.empty() || record.started.empty() || revision == object.end() || !revision->is_number_integer()) {
    return std::nullopt;
  }
  record.revision = revision->get<long long>();
  return record;
}

std::vector<RunRecord> PendingRecords(const std::string& text) {
  std::vector<RunRecord> records;
  size_t from = 0;
  while (from < text.size()) {
    const size_t end = text.find('\n', from);
    if (end == std::string::npos) break;  // a line cut short: its writer never finished it
    if (auto record = FromPendingLine(text.substr(from, end - from))) records.push_back(std::move(*record));
    from = end + 1;
  }
  return records;
}

size_t RunsIn(const std::vector<RunRecord>& records) {
  std::set<std::string> ids;
  for (const RunRecord& record : records) ids.insert(record.runId);
  return ids.size();
}

bool AppendPending(const std::string& databasePath, const std::vector<RunRecord>& records, std::string* why) {
  std::string lines;
  for (const RunRecord& record : records) lines += PendingLine(StorableRecord(record));
  return platform::AppendLinesDurably(PendingPath(databasePath), lines, why);
}

}  // namespace corva::history
