#include "history/sqlite_history.h"

#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "history/pending_runs.h"
#include "platform/files.h"
#include "platform/shared_lines.h"
#include "platform/system.h"
#include "strings/terminal_text.h"

namespace corva::history {

namespace {

// Each step takes the schema from the version before it to its own; a step only adds.
const char* const kMigrations[] = {
    // 1
    "CREATE TABLE IF NOT EXISTS runs ("
    " run_id TEXT PRIMARY KEY NOT NULL, started TEXT NOT NULL, ended TEXT, front_end TEXT NOT NULL,"
    " app_version TEXT, station TEXT, \"operator\" TEXT, port TEXT, usb_serial TEXT, imei TEXT, model TEXT,"
    " stack_before TEXT, boot_before TEXT, module_before TEXT, stack_after TEXT, boot_after TEXT,"
    " module_after TEXT, images_written TEXT, package TEXT, package_sha256 TEXT, outcome INTEGER,"
    " outcome_text TEXT, exit_class INTEGER, identify_only INTEGER NOT NULL DEFAULT 0, log_path TEXT);"
    "CREATE INDEX IF NOT EXISTS runs_started ON runs(started);"
    "CREATE INDEX IF NOT EXISTS runs_imei ON runs(imei, started);"
    "CREATE TABLE IF NOT EXISTS outbox (run_id TEXT PRIMARY KEY NOT NULL, revision INTEGER NOT NULL DEFAULT 1);",
    // 2: the firmware's signature
    "ALTER TABLE runs ADD COLUMN signature_key TEXT;"
    "ALTER TABLE runs ADD COLUMN signature TEXT;",
    // 3: a row's revision (a row of the older schema counts as its start, 1, or its end, 2), the
    // outbox's entry of the same revision, and the server's reason for a row it refused.
    "ALTER TABLE runs ADD COLUMN revision INTEGER NOT NULL DEFAULT 0;"
    "UPDATE runs SET revision = CASE WHEN ended IS NULL THEN 1 ELSE 2 END;"
    "ALTER TABLE outbox ADD COLUMN refused TEXT;"
    "UPDATE outbox SET revision = coalesce((SELECT revision FROM runs WHERE runs.run_id = outbox.run_id), 0);",
};
static_assert(sizeof kMigrations / sizeof kMigrations[0] == kSchemaVersion);

class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) { rc_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return rc_ == SQLITE_OK && stmt_; }
  int rc() const { return rc_; }
  sqlite3_stmt* get() const { return stmt_; }
  bool Bind(int index, const std::optional<std::string>& value) {
    int rc = value ? sqlite3_bind_text(stmt_, index, value->data(), static_cast<int>(value->size()), SQLITE_TRANSIENT)
                   : sqlite3_bind_null(stmt_, index);
    return rc == SQLITE_OK;
  }
  bool Bind(int index, long long value) { return sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK; }
  // Steps to the end; the result code (SQLITE_DONE on success).
  int Run() {
    int rc;
    while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
    }
    sqlite3_reset(stmt_);
    return rc;
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_ERROR;
};

std::optional<std::string> Column(sqlite3_stmt* stmt, int index) {
  if (sqlite3_column_type(stmt, index) == SQLITE_NULL) return std::nullopt;
  const unsigned char* text = sqlite3_column_text(stmt, index);
  int size = sqlite3_column_bytes(stmt, index);
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
}

std::string QuotedColumns(const char* table) {
  std::string columns;
  for (const std::string& name : ColumnNames()) {
    columns += std::string(columns.empty() ? "" : ", ") + table + (name == "operator" ? "\"operator\"" : name);
  }
  return columns;
}

// One integer a statement answers (a PRAGMA, a count); false when it cannot be read.
bool ReadNumber(sqlite3* db, const char* sql, long long* value, int* rc) {
  Statement stmt(db, sql);
  if (!stmt.ok()) {
    *rc = stmt.rc();
    return false;
  }
  *rc = sqlite3_step(stmt.get());
  if (*rc != SQLITE_ROW) return false;
  *value = sqlite3_column_int64(stmt.get(), 0);
  *rc = SQLITE_OK;
  return true;
}

// A copy of the whole database beside it, before a migration changes it; the copy is the user's
// alone. Made while the migrating connection holds the write lock (so nobody changes the file
// meanwhile), through a second connection that only reads.
bool CopyBeside(const std::string& path, int version, std::string* why) {
  const std::string copyPath = path + ".schema" + std::to_string(version) + ".bak";
  if (std::FILE* made = platform::CreateNewFile(copyPath)) std::fclose(made);
  sqlite3* source = nullptr;
  sqlite3* copy = nullptr;
  if (sqlite3_open_v2(path.c_str(), &source, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK ||
      sqlite3_open_v2(copyPath.c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                      nullptr) != SQLITE_OK) {
    *why = "cannot write the copy " + copyPath + " before the upgrade of the file's tables";
    sqlite3_close(source);
    sqlite3_close(copy);
    return false;
  }
  sqlite3_busy_timeout(source, kBusyMillis);
  sqlite3_backup* backup = sqlite3_backup_init(copy, "main", source, "main");
  bool done = backup && sqlite3_backup_step(backup, -1) == SQLITE_DONE;
  if (backup) sqlite3_backup_finish(backup);
  if (!done) *why = "cannot copy the file to " + copyPath + ": " + sqlite3_errmsg(copy);
  sqlite3_close(copy);
  sqlite3_close(source);
  return done;
}

// The file as a URI that opens it immutable: read-only and without the locks and the -shm file
// that a read-only mount cannot give.
std::string ImmutableUri(const std::string& path) {
  std::string uri = "file:";
#ifdef _WIN32
  uri += "///";
#endif
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : path) {
#ifdef _WIN32
    if (c == '\\') c = '/';
#endif
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~' || c == ':' || c >= 0x80) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri + "?immutable=1";
}

std::string NotOursText(const std::string& path) {
  return path + ": not a history of the upgrader (the file holds another program's tables); it is left as it is";
}

std::string NewerText(const std::string& path, long long version) {
  return path + ": written by a newer version of the upgrader (tables of version " + std::to_string(version) +
         ", this one knows " + std::to_string(kSchemaVersion) + "); it is left as it is";
}

}  // namespace

int SqliteHistory::BusyWait(void* self, int count) {
  auto* store = static_cast<SqliteHistory*>(self);
  const auto now = std::chrono::steady_clock::now();
  if (count == 0) store->busySince_ = now;
  if (store->giveUp_ && store->giveUp_()) return 0;
  if (now - store->busySince_ >= std::chrono::milliseconds(kBusyMillis)) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(count < 20 ? 2 : 20));
  return 1;
}

std::string SqliteHistory::Describe(int rc) {
  const int code = sqlite3_extended_errcode(db_);
  // The connection's own message only when it is about this failure: after a later call
  // succeeded it would read "not an error".
  const bool own = code != SQLITE_OK && (code & 0xff) == (rc & 0xff);
  const int errnoValue = sqlite3_system_errno(db_);
  cause_ = CauseOf(own ? code : rc, errnoValue);
  return std::string(CauseText(cause_)) + " (" + (own ? sqlite3_errmsg(db_) : sqlite3_errstr(rc)) + ")";
}

bool SqliteHistory::Fail(const std::string& what, int rc) {
  error_ = what + ": " + Describe(rc);
  return false;
}

int SqliteHistory::Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

bool SqliteHistory::ReadKind(FileKind* kind) {
  long long applicationId = 0, version = 0, tables = 0, historyTables = 0;
  int rc = SQLITE_OK;
  if (!ReadNumber(db_, "PRAGMA application_id", &applicationId, &rc) ||
      !ReadNumber(db_, "PRAGMA user_version", &version, &rc) ||
      !ReadNumber(db_, "SELECT count(*) FROM sqlite_master", &tables, &rc) ||
      !ReadNumber(db_, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('runs', 'outbox')",
                  &historyTables, &rc)) {
    Fail("the file's header cannot be read", rc);
    return false;
  }
  version_ = static_cast<int>(version);
  *kind = ClassifyFile(static_cast<int>(applicationId), version_, tables > 0, historyTables == 2, kSchemaVersion);
  return true;
}

bool SqliteHistory::Migrate(const std::string& path, std::string* why) {
  // A file that holds an older schema of ours is copied as it is before anything is added to it.
  if (version_ >= 1 && !CopyBeside(path, version_, why)) {
    *why += "; the file is unchanged";
    return false;
  }
  const std::string failed = version_ == 0 ? "the tables could not be made (" : "the tables could not be upgraded (";
  for (int step = version_; step < kSchemaVersion; ++step) {
    const int rc = Exec(kMigrations[step]);
    if (rc != SQLITE_OK) {
      *why = failed + Describe(rc) + "); the file is unchanged";
      return false;
    }
  }
  const std::string marks = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                            "; PRAGMA user_version=" + std::to_string(kSchemaVersion);
  const int rc = Exec(marks.c_str());
  if (rc != SQLITE_OK) {
    *why = failed + Describe(rc) + "); the file is unchanged";
    return false;
  }
  version_ = kSchemaVersion;
  return true;
}

std::unique_ptr<SqliteHistory> SqliteHistory::Open(const std::string& path, std::string* why,
                                                   const OpenOptions& options) {
  bool lasting = false;
  Cause cause = Cause::Other;
  auto fail = [&](const std::string& text) -> std::unique_ptr<SqliteHistory> {
    if (why) *why = text;
    if (options.lasting) *options.lasting = lasting;
    if (options.cause) *options.cause = cause;
    return nullptr;
  };
  if (options.lasting) *options.lasting = false;
  // A new file is the user's alone; SQLite would make it readable by every local user. A link in
  // its place is never followed (nor by SQLite: NOFOLLOW).
  if (std::FILE* made = platform::CreateNewFile(path)) std::fclose(made);
  sqlite3* db = nullptr;
  const int opened = sqlite3_open_v2(
      path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX,
      nullptr);
  if (!db) return fail(path + ": " + CauseText(Cause::Other) + " (out of memory)");
  std::unique_ptr<SqliteHistory> store(new SqliteHistory(db, false));
  sqlite3_extended_result_codes(db, 1);
  if (opened != SQLITE_OK) {
    std::string reason = store->Describe(opened);
    // SQLite tries a read-only open after the one that failed: its error hides the mount's.
    if (store->cause_ != Cause::SymbolicLink && platform::IsReadOnlyMount(path)) {
      store->cause_ = Cause::ReadOnlyMount;
      reason = CauseText(Cause::ReadOnlyMount);
    }
    cause = store->cause_;
    lasting = IsLasting(cause);
    return fail(path + ": " + reason);
  }
  store->giveUp_ = options.giveUp;
  sqlite3_busy_handler(db, &SqliteHistory::BusyWait, store.get());
  if (sqlite3_db_readonly(db, "main") == 1) {
    cause = platform::IsReadOnlyMount(path) ? Cause::ReadOnlyMount : Cause::ReadOnly;
    return fail(path + ": " + CauseText(cause));
  }

  // The check, the schema and its migration in one transaction under the write lock: processes
  // that start together on a missing file make the tables once, and only a file of an older
  // schema of ours is ever copied.
  int rc = store->Exec("BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) {
    const std::string reason = store->Describe(rc);
    cause = store->cause_;
    lasting = IsLasting(cause);
    return fail(path + ": " + reason + (lasting ? "; it is left as it is" : ""));
  }
  FileKind kind = FileKind::NotOurs;
  if (!store->ReadKind(&kind)) {
    store->Exec("ROLLBACK");
    cause = store->cause_;
    lasting = IsLasting(cause);
    return fail(path + ": " + store->error_ + (lasting ? "; it is left as it is" : ""));
  }
  if (kind == FileKind::NotOurs || kind == FileKind::Newer) {
    store->Exec("ROLLBACK");
    lasting = true;
    return fail(kind == FileKind::NotOurs ? NotOursText(path) : NewerText(path, store->version_));
  }
  std::string reason;
  if (kind != FileKind::Current && !store->Migrate(path, &reason)) {
    cause = store->cause_;
    store->Exec("ROLLBACK");
    return fail(path + ": " + reason);
  }
  // The pending records of programs that had to end while the file was locked, taken in this
  // transaction: the pending file's lock is only ever waited for briefly.
  bool committed = false;
  std::string pendingWhy;
  platform::TakeLines(
      PendingPath(path),
      [&](const std::string& text) {
        if (!store->WriteRows(PendingRecords(text))) return false;
        committed = store->Exec("COMMIT") == SQLITE_OK;
        return committed;
      },
      &pendingWhy);
  if (!committed) {
    rc = store->Exec("COMMIT");
    if (rc != SQLITE_OK) {
      reason = store->Describe(rc);
      cause = store->cause_;
      store->Exec("ROLLBACK");
      return fail(path + ": " + reason);
    }
  }
  // Only a file that passed the check gets its journal mode. WAL lets the readers of a station's
  // history go on while one run writes; a file system that cannot keep it (some network shares)
  // stays in its own mode.
  store->Exec("PRAGMA journal_mode=WAL");
  store->Exec("PRAGMA synchronous=NORMAL");
  return store;
}

std::unique_ptr<SqliteHistory> SqliteHistory::OpenForReading(const std::string& path, std::string* why) {
  auto fail = [&](const std::string& text) -> std::unique_ptr<SqliteHistory> {
    if (why) *why = text;
    return nullptr;
  };
  std::error_code error;
  const auto status = std::filesystem::symlink_status(platform::PathFromUtf8(path), error);
  if (status.type() == std::filesystem::file_type::not_found) return fail("no history at " + path);
  if (status.type() == std::filesystem::file_type::symlink) return fail(path + ": " + CauseText(Cause::SymbolicLink));
  const bool immutable = platform::IsReadOnlyMount(path);
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX | (immutable ? SQLITE_OPEN_URI : 0);
  const int opened = sqlite3_open_v2(immutable ? ImmutableUri(path).c_str() : path.c_str(), &db, flags, nullptr);
  if (!db) return fail(path + ": " + CauseText(Cause::Other) + " (out of memory)");
  std::unique_ptr<SqliteHistory> store(new SqliteHistory(db, true));
  sqlite3_extended_result_codes(db, 1);
  if (opened != SQLITE_OK) return fail(path + ": " + store->Describe(opened));
  sqlite3_busy_handler(db, &SqliteHistory::BusyWait, store.get());
  FileKind kind = FileKind::NotOurs;
  if (!store->ReadKind(&kind)) return fail(path + ": " + store->error_);
  switch (kind) {
    case FileKind::Empty:
      return fail("no history at " + path + " (the file is empty)");
    case FileKind::NotOurs:
      return fail(NotOursText(path));
    case FileKind::Newer:
      return fail(NewerText(path, store->version_));
    case FileKind::Older:
      // Read as it is, never migrated: the columns a newer schema added read as null.
      if (!store->ShowMissingColumns()) return fail(path + ": " + store->error_);
      break;
    case FileKind::Current:
      break;
  }
  store->Exec("PRAGMA query_only=1");
  return store;
}

bool SqliteHistory::ShowMissingColumns() {
  std::string present = ",";
  {
    Statement info(db_, "PRAGMA main.table_info(runs)");
    if (!info.ok()) return Fail("the file's tables cannot be read", info.rc());
    int rc;
    while ((rc = sqlite3_step(info.get())) == SQLITE_ROW) {
      present += reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 1)) + std::string(",");
    }
    if (rc != SQLITE_DONE) return Fail("the file's tables cannot be read", rc);
  }
  std::string missing;
  for (const std::string& name : ColumnNames()) {
    if (present.find("," + name + ",") == std::string::npos) missing += ", NULL AS " + name;
  }
  if (missing.empty()) return true;
  // A view of this connection's own, in memory: "runs" in every query reads it first.
  const std::string view = "CREATE TEMP VIEW runs AS SELECT *" + missing + " FROM main.runs";
  const int rc = Exec(view.c_str());
  return rc == SQLITE_OK || Fail("the file's tables cannot be read", rc);
}

SqliteHistory::~SqliteHistory() { sqlite3_close(db_); }

bool SqliteHistory::WriteRows(const std::vector<RunRecord>& records) {
  Statement insert(db_, UpsertSql(Dialect::Sqlite));
  // The outbox follows the row: a row that was not replaced (an older copy) changes nothing there.
  Statement outbox(db_,
                   "INSERT INTO outbox (run_id, revision) VALUES (?1, ?2) ON CONFLICT (run_id) DO UPDATE SET"
                   " revision = excluded.revision, refused = NULL WHERE outbox.revision < excluded.revision");
  if (!insert.ok()) return Fail("the run could not be recorded", insert.rc());
  if (!outbox.ok()) return Fail("the run could not be recorded", outbox.rc());
  const int revisionIndex = static_cast<int>(ColumnNames().size()) + 1;
  for (const RunRecord& given : records) {
    const RunRecord record = StorableRecord(given);
    const std::vector<std::optional<std::string>> cells = Cells(record);
    for (size_t i = 0; i < cells.size(); ++i) insert.Bind(static_cast<int>(i + 1), cells[i]);
    insert.Bind(revisionIndex, record.revision);
    int rc = insert.Run();
    if (rc != SQLITE_DONE) return Fail("the run could not be recorded", rc);
    if (sqlite3_changes(db_) == 0) continue;
    outbox.Bind(1, record.runId);
    outbox.Bind(2, record.revision);
    rc = outbox.Run();
    if (rc != SQLITE_DONE) return Fail("the run could not be recorded", rc);
  }
  return true;
}

bool SqliteHistory::Put(const RunRecord& record) { return PutAll({record}); }

bool SqliteHistory::PutAll(const std::vector<RunRecord>& records) {
  if (readOnly_) {
    error_ = "the history was opened for reading";
    return false;
  }
  int rc = Exec("BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return Fail("the run could not be recorded", rc);
  if (!WriteRows(records)) {
    Exec("ROLLBACK");
    return false;
  }
  rc = Exec("COMMIT");
  if (rc != SQLITE_OK) {
    Fail("the run could not be recorded", rc);
    Exec("ROLLBACK");
    return false;
  }
  return true;
}

std::optional<std::vector<RunRecord>> SqliteHistory::Select(const Query& query) {
  Statement stmt(db_, query.sql);
  if (!stmt.ok()) {
    Fail("the history could not be read", stmt.rc());
    return std::nullopt;
  }
  for (size_t i = 0; i < query.params.size(); ++i) stmt.Bind(static_cast<int>(i + 1), query.params[i]);
  std::vector<RunRecord> rows;
  const int columns = static_cast<int>(ColumnNames().size());
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    std::vector<std::optional<std::string>> cells;
    cells.reserve(columns);
    for (int i = 0; i < columns; ++i) cells.push_back(Column(stmt.get(), i));
    rows.push_back(FromCells(cells));
  }
  if (rc != SQLITE_DONE) {
    Fail("the history could not be read", rc);
    return std::nullopt;
  }
  return rows;
}

std::optional<std::vector<RunRecord>> SqliteHistory::Runs(const RunFilter& filter) {
  std::string why;
  auto query = RunsQuery(filter, Dialect::Sqlite, &why);
  if (!query) {
    error_ = why;
    return std::nullopt;
  }
  return Select(*query);
}

std::optional<std::vector<RunRecord>> SqliteHistory::Docks(const RunFilter& filter,
                                                           const std::optional<std::string>& notStack) {
  std::string why;
  auto query = DocksQuery(filter, notStack, Dialect::Sqlite, &why);
  if (!query) {
    error_ = why;
    return std::nullopt;
  }
  return Select(*query);
}

std::optional<PruneCount> SqliteHistory::CountPrunable(const RunFilter& filter, const std::string& before) {
  std::string why;
  auto where = PruneWhere(filter, before, Dialect::Sqlite, &why);
  if (!where) {
    error_ = why;
    return std::nullopt;
  }
  Statement count(db_, "SELECT count(*), count(DISTINCT station) FROM runs" + where->sql);
  if (!count.ok()) {
    Fail("the history could not be read", count.rc());
    return std::nullopt;
  }
  for (size_t i = 0; i < where->params.size(); ++i) count.Bind(static_cast<int>(i + 1), where->params[i]);
  const int rc = sqlite3_step(count.get());
  if (rc != SQLITE_ROW) {
    Fail("the history could not be read", rc);
    return std::nullopt;
  }
  return PruneCount{sqlite3_column_int64(count.get(), 0), sqlite3_column_int64(count.get(), 1)};
}

long long SqliteHistory::Prune(const RunFilter& filter, const std::string& before) {
  std::string why;
  auto where = PruneWhere(filter, before, Dialect::Sqlite, &why);
  if (!where) {
    error_ = why;
    return -1;
  }
  int rc = Exec("BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) {
    Fail("the runs could not be deleted", rc);
    return -1;
  }
  long long count = -1;
  {
    Statement outbox(db_, "DELETE FROM outbox WHERE run_id IN (SELECT run_id FROM runs" + where->sql + ")");
    Statement runs(db_, "DELETE FROM runs" + where->sql);
    rc = !outbox.ok() ? outbox.rc() : !runs.ok() ? runs.rc() : SQLITE_OK;
    for (size_t i = 0; rc == SQLITE_OK && i < where->params.size(); ++i) {
      outbox.Bind(static_cast<int>(i + 1), where->params[i]);
      runs.Bind(static_cast<int>(i + 1), where->params[i]);
    }
    if (rc == SQLITE_OK && (rc = outbox.Run()) == SQLITE_DONE && (rc = runs.Run()) == SQLITE_DONE) {
      count = sqlite3_changes(db_);
    } else {
      Fail("the runs could not be deleted", rc);
    }
  }
  if (count >= 0 && (rc = Exec("COMMIT")) == SQLITE_OK) return count;
  if (count >= 0) Fail("the runs could not be deleted", rc);
  Exec("ROLLBACK");
  return -1;
}

std::optional<std::vector<SqliteHistory::Unsent>> SqliteHistory::UnsentRuns(int limit, const Unsent* after) {
  Statement stmt(db_, "SELECT " + QuotedColumns("runs.") +
                          ", runs.revision, outbox.refused FROM outbox JOIN runs ON runs.run_id = outbox.run_id" +
                          (after ? " WHERE (runs.started, runs.run_id) > (?1, ?2)" : "") +
                          " ORDER BY runs.started, runs.run_id LIMIT " + std::to_string(limit > 0 ? limit : 0));
  if (!stmt.ok()) {
    Fail("the outbox could not be read", stmt.rc());
    return std::nullopt;
  }
  if (after) {
    stmt.Bind(1, after->record.started);
    stmt.Bind(2, after->record.runId);
  }
  std::vector<Unsent> rows;
  const int columnCount = static_cast<int>(ColumnNames().size());
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    std::vector<std::optional<std::string>> cells;
    for (int i = 0; i < columnCount; ++i) cells.push_back(Column(stmt.get(), i));
    Unsent row{FromCells(cells), sqlite3_column_int64(stmt.get(), columnCount), Column(stmt.get(), columnCount + 1)};
    row.record.revision = row.revision;
    rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) {
    Fail("the outbox could not be read", rc);
    return std::nullopt;
  }
  return rows;
}

bool SqliteHistory::MarkSent(const std::vector<Unsent>& sent) {
  int rc = Exec("BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return Fail("the outbox could not be updated", rc);
  {
    // A row written again since it was read keeps its entry: its newer revision is still to go.
    Statement remove(db_, "DELETE FROM outbox WHERE run_id = ?1 AND revision <= ?2");
    rc = remove.ok() ? SQLITE_DONE : remove.rc();
    for (const Unsent& row : sent) {
      if (rc != SQLITE_DONE) break;
      remove.Bind(1, row.record.runId);
      remove.Bind(2, row.revision);
      rc = remove.Run();
    }
  }
  if (rc == SQLITE_DONE && (rc = Exec("COMMIT")) == SQLITE_OK) return true;
  Fail("the outbox could not be updated", rc);
  Exec("ROLLBACK");
  return false;
}

bool SqliteHistory::MarkRefused(const Unsent& row, const std::string& reason) {
  Statement mark(db_, "UPDATE outbox SET refused = ?3 WHERE run_id = ?1 AND revision = ?2");
  if (!mark.ok()) return Fail("the outbox could not be updated", mark.rc());
  mark.Bind(1, row.record.runId);
  mark.Bind(2, row.revision);
  mark.Bind(3, ValidUtf8(reason));
  const int rc = mark.Run();
  return rc == SQLITE_DONE || Fail("the outbox could not be updated", rc);
}

std::string DefaultHistoryPath() {
  std::string folder = platform::UserLogFolder();
  return folder + platform::PathSeparator() + "history.sqlite3";
}

}  // namespace corva::history
