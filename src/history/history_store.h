// Where the history is kept: the embedded SQLite file of this PC, and a server shared by many stations.
// Both speak the same SQL, built here from a filter with the values bound, never pasted into the
// statement: every value that reaches a query (a dock's text, an option's argument) is a parameter.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "history/run_record.h"

namespace corva::history {

// Which rows `history` lists. Every field is optional; an empty filter lists every run.
struct RunFilter {
  std::optional<std::string> imei;
  std::optional<std::string> port;
  std::optional<int> outcome;
  std::optional<std::string> since;  // a day ("2026-12-01") or a time in the stored form
  std::optional<std::string> until;  // a day counts whole: --until 2026-12-16 takes that day too
  std::vector<std::string> stations;  // any of these stations; empty: every station
  std::optional<int> limit;
};

enum class Dialect { Sqlite, Postgres };

struct Query {
  std::string sql;
  std::vector<std::string> params;  // bound in order as text: ?1.. for SQLite, $1.. for the server
};

// A bound of --since/--until as the stored time text: "2026-12-01" -> "2026-12-01T00:00:00.000Z";
// with `until` a day is the start of the next day (exclusive), the last day of year 9999 its
// end "9999-12-31T24:00:00.000Z" (a time text of year 10000 would sort before it). nullopt for a
// text that is neither a day nor a time "YYYY-MM-DDThh:mm[:ss[.mmm]][Z]".
std::optional<std::string> TimeBound(const std::string& text, bool until);

// The runs a filter selects, newest first. Fails (nullopt) only on a bad --since/--until text,
// with the reason in `why`.
std::optional<Query> RunsQuery(const RunFilter& filter, Dialect dialect, std::string* why);

// The newest run of every IMEI among the runs `filter` selects (its limit: the most docks
// listed); with `notStack` only the docks whose stack now is another one (the stack written by a
// run that succeeded, else the stack the dock reported). Fails as RunsQuery.
std::optional<Query> DocksQuery(const RunFilter& filter, const std::optional<std::string>& notStack, Dialect dialect,
                                std::string* why);

// The runs `filter` selects that started before `before` (a bound as TimeBound takes, exclusive):
// the condition that prune deletes by, " WHERE ..." with its parameters. Fails on a bad date, with
// the option's name (--before, --since, --until) first in `why`.
std::optional<Query> PruneWhere(const RunFilter& filter, const std::string& before, Dialect dialect, std::string* why);

// The statement that inserts a run, or writes the row of its run_id again when the record is of
// a newer revision (an older one changes nothing): every column a parameter, in ColumnNames()
// order, then the revision.
std::string UpsertSql(Dialect dialect);

// What `history prune` would delete.
struct PruneCount {
  long long runs = 0;
  long long stations = 0;
};

// The stack a dock runs after `record`: the stack it wrote when the run succeeded, else the one
// it reported. nullopt when neither is known.
std::optional<std::string> StackNow(const RunRecord& record);

// How a store took one row: written (or it held a newer revision already), refused for this row
// (its data, a right on the table: the other rows may still go), or failed (the connection, the
// server or the file: the rows wait).
enum class PutResult { Written, Refused, Failed };

class HistoryStore {
 public:
  virtual ~HistoryStore() = default;
  // Inserts the run, or writes the row of the same run_id again when `record` is newer (its
  // revision); writing a row twice, or an older copy of it, is harmless.
  virtual bool Put(const RunRecord& record) = 0;
  // Put, telling a refusal of this row from a failure of the store.
  virtual PutResult PutRow(const RunRecord& record) { return Put(record) ? PutResult::Written : PutResult::Failed; }
  virtual std::optional<std::vector<RunRecord>> Runs(const RunFilter& filter) = 0;
  virtual std::optional<std::vector<RunRecord>> Docks(const RunFilter& filter,
                                                      const std::optional<std::string>& notStack) = 0;
  // The runs and stations that Prune(filter, before) would delete; nullopt on an error.
  virtual std::optional<PruneCount> CountPrunable(const RunFilter& filter, const std::string& before) = 0;
  // Deletes the runs `filter` selects that started before `before` (a bound as TimeBound takes);
  // the count, or -1.
  virtual long long Prune(const RunFilter& filter, const std::string& before) = 0;
  // What went wrong last, for the user (never holds a password).
  virtual std::string LastError() const = 0;
};

}  // namespace corva::history
