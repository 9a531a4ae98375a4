// The history's rows as the user reads them: CSV for a spreadsheet, a JSON object per line, and
// the URL of a server with its password hidden (server_address.h).
#pragma once

#include <string>
#include <vector>

#include "history/run_record.h"
#include "history/server_address.h"

namespace corva::history {

// One CSV cell (RFC 4180 quoting), the text escaped as the terminal's table shows it (control
// characters and bytes that are not UTF-8 as \xNN). A cell that a spreadsheet would take as a
// formula (it begins with =, +, -, @, a tab or a carriage return) is written with a leading ' so
// it shows as text.
std::string CsvCell(const std::string& text);
std::string CsvHeader();
std::string CsvRow(const RunRecord& record);

// One JSON object, the keys in ColumnNames() order; images_written a list, identify_only a bool,
// outcome and exit_class numbers, unknown values null; a byte that is not UTF-8 as \xNN, as the
// stores keep it.
std::string JsonObject(const RunRecord& record);

// A new run id: a random (version 4) UUID in its usual lower-case text form.
std::string NewRunId();

// Now as the history's time text, ISO 8601 UTC with milliseconds: "2026-12-16T02:13:19.123Z".
std::string IsoUtcNow();

}  // namespace corva::history
