// Records that a program could not write into its history file before it had to end (another
// program held the file locked): kept in "<file>.pending" beside it, one JSON object per line
// (the `history --json` object with its "revision"), flushed to the disk, and merged into the
// file by the next program that opens it for writing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "history/run_record.h"

namespace corva::history {

std::string PendingPath(const std::string& databasePath);

// One record as its line (ending in '\n'), and back; nullopt for a line that is not one (a line
// cut short when the writer was killed mid-append is left out).
std::string PendingLine(const RunRecord& record);
std::optional<RunRecord> FromPendingLine(const std::string& line);

// Every record of `text` (lines of PendingLine), in order.
std::vector<RunRecord> PendingRecords(const std::string& text);

// How many runs the records are writes of.
size_t RunsIn(const std::vector<RunRecord>& records);

// Appends the records to the pending file of `databasePath`. False with the reason in `why`.
bool AppendPending(const std::string& databasePath, const std::vector<RunRecord>& records, std::string* why);

}  // namespace corva::history
