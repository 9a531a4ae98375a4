// The history in an embedded SQLite file: WAL, a busy timeout, each write in BEGIN IMMEDIATE, the
// schema's version in PRAGMA user_version and migrations that only add, each after a copy of the
// file. A file that cannot be opened, is damaged or was made by a newer program is left exactly
// as it is: Open says why and the caller goes on without a history.
#pragma once

#include <memory>
#include <string>

#include "history/history_store.h"

struct sqlite3;

namespace corva::history {

// The schema this program writes. Version 1: the runs table and the outbox of rows still to be
// sent to a shared server.
constexpr int kSchemaVersion = 2;

class SqliteHistory final : public HistoryStore {
 public:
  // Opens (creating when missing) the file at `path`. Null with the reason in `why` when the file
  // cannot be used; it is then untouched.
  static std::unique_ptr<SqliteHistory> Open(const std::string& path, std::string* why);
  ~SqliteHistory() override;

  bool Put(const RunRecord& record) override;
  std::optional<std::vector<RunRecord>> Runs(const RunFilter& filter) override;
  std::optional<std::vector<RunRecord>> Docks(const std::optional<std::string>& notStack) override;
  long long Prune(const std::string& before) override;
  std::string LastError() const override { return error_; }

  // The outbox: rows not yet taken by the shared server, oldest first, each with the revision of
  // the row that was read, and their removal once the server has them. A row written again after
  // it was read (a run that ended meanwhile) has a newer revision and stays in the outbox.
  struct Unsent {
    RunRecord record;
    long long revision = 0;
  };
  std::optional<std::vector<Unsent>> UnsentRuns(int limit);
  bool MarkSent(const std::vector<Unsent>& sent);

  int SchemaVersion() const { return version_; }

 private:
  explicit SqliteHistory(sqlite3* db) : db_(db) {}
  std::optional<std::vector<RunRecord>> Select(const Query& query);
  bool Exec(const char* sql);
  bool Fail(const std::string& what);

  sqlite3* db_ = nullptr;
  int version_ = 0;
  std::string error_;
};

// The default file: $XDG_STATE_HOME/corvadock-upgrader/history.sqlite3 (~/.local/state/... when
// unset) on Linux, %LOCALAPPDATA%\corvadock-upgrader\history.sqlite3 on Windows.
std::string DefaultHistoryPath();

}  // namespace corva::history
