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
  std::optional<std::string> station;
  std::optional<int> limit;
};

enum class Dialect { Sqlite, Postgres };

struct Query {
  std::string sql;
  std::vector<std::string> params;  // bound in order as text: ?1.. for SQLite, $1.. for the server
};

// A bound of --since/--until as the stored time text: "2026-12-01" -> "2026-12-01T00:00:00.000Z";
// with `until` a day is the start of the next day (exclusive). nullopt for a text that is neither
// a day nor a time "YYYY-MM-DDThh:mm[:ss[.mmm]][Z]".
std::optional<std::string> TimeBound(const std::string& text, bool until);

// The runs a filter selects, newest first. Fails (nullopt) only on a bad --since/--until text,
// with the reason in `why`.
std::optional<Query> RunsQuery(const RunFilter& filter, Dialect dialect, std::string* why);

// The newest run of every IMEI; with `notStack` only the docks whose stack now is another one
// (the stack written by a run that succeeded, else the stack the dock reported).
Query DocksQuery(const std::optional<std::string>& notStack, Dialect dialect);

// The statement that inserts a run, or completes the row of its run_id: every column a
// parameter, in ColumnNames() order.
std::string UpsertSql(Dialect dialect);

// The stack a dock runs after `record`: the stack it wrote when the run succeeded, else the one
// it reported. nullopt when neither is known.
std::optional<std::string> StackNow(const RunRecord& record);

class HistoryStore {
 public:
  virtual ~HistoryStore() = default;
  // Inserts the run, or completes the row of the same run_id (writing a row twice is harmless).
  virtual bool Put(const RunRecord& record) = 0;
  virtual std::optional<std::vector<RunRecord>> Runs(const RunFilter& filter) = 0;
  virtual std::optional<std::vector<RunRecord>> Docks(const std::optional<std::string>& notStack) = 0;
  // Deletes the runs that started before `before` (a bound as TimeBound takes); the count, or -1.
  virtual long long Prune(const std::string& before) = 0;
  // What went wrong last, for the user (never holds a password).
  virtual std::string LastError() const = 0;
};

}  // namespace corva::history
