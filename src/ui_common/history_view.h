// The windows' History view: which columns its table shows, the cells of one run, and the filter
// box's text read into a RunFilter. Pure functions, shared by the Qt window and the Windows window.
#pragma once

#include <string>
#include <vector>

#include "history/history_store.h"
#include "history/run_record.h"
#include "ui_common/outcome_rules.h"

namespace corva::ui {

// A stored UTC time as the user sees it: "2026-12-16T02:13:19.123Z" -> "2026-12-16 02:13:19 UTC";
// a text of another form is shown as it is.
std::string StoredTimeShown(const std::string& stored);

// The table's column titles, in order:
//   "Started", "Port", "IMEI", "Model", "Before → After", "Outcome", "Station".
std::vector<std::string> HistoryViewColumns();

// One run's cells in HistoryViewColumns() order.
//   Started         the stored UTC time shown as "2026-12-16 02:13:19 UTC" (no milliseconds).
//   Port, IMEI, Model, Station   the stored text; an unknown value is an empty cell.
//   Before → After  the stack: "1.0.20 → 1.0.27" when this run wrote one, else the version the dock
//                   reported ("1.0.20"); "identify only" is added for a run that only identified.
//   Outcome         "149 <English text>" for a finished run; "unfinished" for a row without an
//                   end (a run that goes on, or was killed). A row kept without its text (by an
//                   earlier version) shows the message's text of the string table, or without a
//                   message what its exit class says ("failed while writing", "nothing written").
std::vector<std::string> HistoryViewCells(const history::RunRecord& record);

// The filter box's text as a filter. Words are separated by spaces; each is one of
//   imei:356938035643809   the dock's IMEI (exact)
//   port:COM5              the port's name (exact; a Windows "comN" is taken as "COMN")
//   outcome:149            the run's message number
//   a bare word            all digits: an IMEI; anything else: a port's name
// Keys are read without regard to case. Empty text is the empty filter (every run). A word that
// cannot be read (an unknown key, an empty value, an outcome that is not a number, a field given
// twice) makes the result the empty filter and `why` (when given) the reason for the user;
// otherwise `why` is cleared.
history::RunFilter ParseHistoryFilter(const std::string& text, std::string* why);

// A window's run at its end, as its row keeps it: the message number (none for a stopped run,
// whatever it showed before), the English text (OutcomeTextOfRun of `lastNotice`, the engine's
// last notice box, and `report`, the dock's report when there was one: never empty) and the
// exit class, numbered as the command line's exit status (0 written, 1 refused, 3 no dock or no
// connection, 4 failed while writing).
struct HistoryEnd {
  int messageId = 0;
  std::string outcomeText;
  int exitClass = 0;
};
HistoryEnd HistoryEndOfRun(const RunEndFacts& facts, const std::string& lastNotice, const DockReport* report = nullptr);

}  // namespace corva::ui
