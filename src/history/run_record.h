// One run of the upgrader as the history keeps it: a row per run, inserted when the run starts,
// written again as the run learns what the dock is, completed when it ends, never replaced by a
// later run. The field names are the column names of the SQLite file and of the server's table,
// the JSON keys and the CSV header.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corva::history {

struct RunRecord {
  std::string runId;                    // run_id: a UUID made on this PC
  std::string started;                  // ISO 8601 UTC, "2026-12-16T02:13:19.123Z"
  std::optional<std::string> ended;     // empty while the run goes on (or was killed)
  std::string frontEnd;                 // "cli", "station" or "window"
  std::string appVersion;
  std::string station;                  // the PC's name, or --station NAME
  std::string operatorName;             // operator: the OS user, or --operator NAME
  std::optional<std::string> port;
  std::optional<std::string> usbSerial;  // the converter's USB serial number where known
  std::optional<std::string> imei;       // from the loader's setup response
  std::optional<std::string> model;      // the dock's model reply
  std::optional<std::string> stackBefore, bootBefore, moduleBefore;  // "1.0.20"; empty: not asked
  std::optional<std::string> stackAfter, bootAfter, moduleAfter;     // the images written
  std::vector<std::string> imagesWritten;  // "module", "bootloader", "stack" in the order written
  std::optional<std::string> package;      // the firmware file's name
  std::optional<std::string> packageSha256;
  std::optional<int> outcome;              // the run's message number
  std::optional<std::string> outcomeText;  // its English text
  std::optional<int> exitClass;            // as the command line's exit status
  bool identifyOnly = false;
  std::optional<std::string> logPath;
  // The firmware's signature: the key id (null when none was read) and "verified", "unsigned",
  // "untrusted" or "bad" (null for a run without a firmware file, or one that could not be read).
  std::optional<std::string> signatureKey;
  std::optional<std::string> signature;
  // Grows with every write of the run (its start, the dock identified, the IMEI known, its end),
  // so that a store only ever replaces a row with a newer one: a copy that took longer on its way
  // never takes a finished row back. Kept by both stores, not one of the columns below.
  long long revision = 0;
};

// The columns in their order: the CSV header, the JSON keys and the table's columns.
const std::vector<std::string>& ColumnNames();

// A record's cells in ColumnNames() order as text; nullopt for a null cell. images_written is
// the names joined with ",", identify_only "0" or "1".
std::vector<std::optional<std::string>> Cells(const RunRecord& record);

// The inverse of Cells (the numbers parsed; a cell that is not a number reads as null).
RunRecord FromCells(const std::vector<std::optional<std::string>>& cells);

// The record as the stores keep it: every text (the dock's replies, file names, paths) valid
// UTF-8, each byte that is not UTF-8 written as \xNN, as the terminal shows it.
RunRecord StorableRecord(RunRecord record);

// "module,bootloader,stack" -> the list, and back.
std::vector<std::string> SplitImages(const std::string& joined);
std::string JoinImages(const std::vector<std::string>& images);

}  // namespace corva::history
