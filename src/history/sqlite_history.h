// The history in an embedded SQLite file: WAL, a bounded wait for another program's lock, each
// write in BEGIN IMMEDIATE, the schema's version in PRAGMA user_version and migrations that only
// add, each after a copy of the file. The program marks its own files (PRAGMA application_id) and
// touches no other: a file that is another program's, is damaged or was made by a newer program
// is left exactly as it is; Open says why and the caller goes on without a history. A file opened
// for reading is never created, migrated or changed.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/history_file_rules.h"
#include "history/history_store.h"

struct sqlite3;

namespace corva::history {

// The schema this program writes. Version 1: the runs table and the outbox of rows still to be
// sent to a shared server. Version 2: the firmware's signature. Version 3: each row's revision,
// and the server's reason for a row it refused.
constexpr int kSchemaVersion = 3;

// The longest a write waits for another program's lock before it fails (and is tried again).
constexpr int kBusyMillis = 10000;

class SqliteHistory final : public HistoryStore {
 public:
  struct OpenOptions {
    // Asked while another program holds the file locked: true ends the wait at once (the
    // program must end). Without it a lock is waited for at most kBusyMillis.
    std::function<bool()> giveUp;
    // Set when the file cannot be used and trying again will not help (another program's file, a
    // damaged or newer one, a symbolic link); cleared otherwise.
    bool* lasting = nullptr;
    // Set to why the open failed.
    Cause* cause = nullptr;
  };

  // Opens the file at `path` for writing: made (for the user alone) when missing, its tables made
  // or migrated in one BEGIN IMMEDIATE, the pending records of programs that could not write it
  // merged. Null with the reason in `why` when the file cannot be used; it is then untouched.
  static std::unique_ptr<SqliteHistory> Open(const std::string& path, std::string* why,
                                             const OpenOptions& options);
  static std::unique_ptr<SqliteHistory> Open(const std::string& path, std::string* why) {
    return Open(path, why, OpenOptions());
  }
  // Opens an existing history read-only (immutable on a read-only mount). Null with the reason
  // in `why` ("no history at PATH" when there is no such file); the file is never changed.
  static std::unique_ptr<SqliteHistory> OpenForReading(const std::string& path, std::string* why);
  ~SqliteHistory() override;

  bool Put(const RunRecord& record) override;
  // Every record in one transaction: all are written, or none.
  bool PutAll(const std::vector<RunRecord>& records);
  std::optional<std::vector<RunRecord>> Runs(const RunFilter& filter) override;
  std::optional<std::vector<RunRecord>> Docks(const RunFilter& filter,
                                              const std::optional<std::string>& notStack) override;
  std::optional<PruneCount> CountPrunable(const RunFilter& filter, const std::string& before) override;
  long long Prune(const RunFilter& filter, const std::string& before) override;
  std::string LastError() const override { return error_; }
  // Why the last call failed.
  Cause LastCause() const { return cause_; }

  // The outbox: rows not yet taken by the shared server, in the order they started, each as it
  // was read (its revision with it) and with the server's reason when it refused it before. A row
  // written again after it was read has a newer revision and stays in the outbox when the older
  // one is marked sent.
  struct Unsent {
    RunRecord record;
    long long revision = 0;
    std::optional<std::string> refused;
  };
  // At most `limit` rows, those after `after` (the last row of the batch before) when given.
  std::optional<std::vector<Unsent>> UnsentRuns(int limit, const Unsent* after = nullptr);
  bool MarkSent(const std::vector<Unsent>& sent);
  // The server refused this revision of the row: it stays in the outbox with the reason.
  bool MarkRefused(const Unsent& row, const std::string& reason);

  int SchemaVersion() const { return version_; }

 private:
  SqliteHistory(sqlite3* db, bool readOnly) : db_(db), readOnly_(readOnly) {}
  static int BusyWait(void* self, int count);
  // What the file holds; false when its header cannot be read.
  bool ReadKind(FileKind* kind);
  bool Migrate(const std::string& path, std::string* why);
  // For a read of an older schema: the columns it lacks shown as nulls.
  bool ShowMissingColumns();
  void MergePending(const std::string& path);
  bool WriteRows(const std::vector<RunRecord>& records);
  std::optional<std::vector<RunRecord>> Select(const Query& query);
  int Exec(const char* sql);
  bool Fail(const std::string& what, int rc);
  // The reason of the last failure as the user reads it: its cause and SQLite's words.
  std::string Describe(int rc);

  sqlite3* db_ = nullptr;
  bool readOnly_ = false;
  int version_ = 0;
  std::string error_;
  Cause cause_ = Cause::Other;
  std::function<bool()> giveUp_;
  std::chrono::steady_clock::time_point busySince_;
};

// The default file: $XDG_STATE_HOME/corvadock-upgrader/history.sqlite3 (~/.local/state/... when
// unset) on Linux, %LOCALAPPDATA%\corvadock-upgrader\history.sqlite3 on Windows.
std::string DefaultHistoryPath();

}  // namespace corva::history
