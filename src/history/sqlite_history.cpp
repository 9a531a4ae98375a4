#include "history/sqlite_history.h"

#include <sqlite3.h>

#include <cstdlib>

#include "platform/files.h"
#include "platform/system.h"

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
};
static_assert(sizeof kMigrations / sizeof kMigrations[0] == kSchemaVersion);

class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) { rc_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return rc_ == SQLITE_OK && stmt_; }
  sqlite3_stmt* get() const { return stmt_; }
  bool Bind(int index, const std::optional<std::string>& value) {
    int rc = value ? sqlite3_bind_text(stmt_, index, value->data(), static_cast<int>(value->size()), SQLITE_TRANSIENT)
                   : sqlite3_bind_null(stmt_, index);
    return rc == SQLITE_OK;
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

// Reads PRAGMA user_version; false when the file is not a database (or damaged at its start).
bool ReadVersion(sqlite3* db, int* version, std::string* why) {
  Statement stmt(db, "PRAGMA user_version");
  if (!stmt.ok() || sqlite3_step(stmt.get()) != SQLITE_ROW) {
    *why = sqlite3_errmsg(db);
    return false;
  }
  *version = sqlite3_column_int(stmt.get(), 0);
  return true;
}

// A copy of the whole database beside it, before a migration changes it.
bool CopyBeside(sqlite3* db, const std::string& path, int version, std::string* why) {
  std::string copyPath = path + ".schema" + std::to_string(version) + ".bak";
  sqlite3* copy = nullptr;
  if (sqlite3_open_v2(copyPath.c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    *why = "cannot write the copy " + copyPath + " before the upgrade of the file's tables";
    sqlite3_close(copy);
    return false;
  }
  sqlite3_backup* backup = sqlite3_backup_init(copy, "main", db, "main");
  bool done = backup && sqlite3_backup_step(backup, -1) == SQLITE_DONE;
  if (backup) sqlite3_backup_finish(backup);
  if (!done) *why = "cannot copy the file to " + copyPath + ": " + sqlite3_errmsg(copy);
  sqlite3_close(copy);
  return done;
}

}  // namespace

std::unique_ptr<SqliteHistory> SqliteHistory::Open(const std::string& path, std::string* why) {
  std::string reason;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    if (why) *why = path + ": " + (db ? sqlite3_errmsg(db) : "cannot be opened");
    sqlite3_close(db);
    return nullptr;
  }
  std::unique_ptr<SqliteHistory> store(new SqliteHistory(db));
  sqlite3_busy_timeout(db, 10000);
  sqlite3_extended_result_codes(db, 1);

  int version = 0;
  if (!ReadVersion(db, &version, &reason)) {
    if (why) *why = path + ": not a history database, or damaged (" + reason + "); it is left as it is";
    return nullptr;
  }
  if (version > kSchemaVersion) {
    if (why) {
      *why = path + ": written by a newer version of the upgrader (tables of version " + std::to_string(version) +
             ", this one knows " + std::to_string(kSchemaVersion) + "); it is left as it is";
    }
    return nullptr;
  }
  // WAL lets the readers of a station's history go on while one run writes; a file system that
  // cannot keep it (some network shares) stays in its own mode.
  store->Exec("PRAGMA journal_mode=WAL");
  store->Exec("PRAGMA synchronous=NORMAL");

  if (version < kSchemaVersion) {
    // A file that already holds tables is copied as it is before anything is added to it.
    bool hasTables = false;
    {
      Statement tables(db, "SELECT count(*) FROM sqlite_master");
      hasTables = tables.ok() && sqlite3_step(tables.get()) == SQLITE_ROW && sqlite3_column_int(tables.get(), 0) > 0;
    }
    if (hasTables && !CopyBeside(db, path, version, &reason)) {
      if (why) *why = path + ": " + reason + "; the file is unchanged";
      return nullptr;
    }
    if (!store->Exec("BEGIN IMMEDIATE")) {
      if (why) *why = path + ": " + store->error_;
      return nullptr;
    }
    // Another process may have upgraded the tables since the first look.
    if (!ReadVersion(db, &version, &reason)) {
      store->Exec("ROLLBACK");
      if (why) *why = path + ": " + reason;
      return nullptr;
    }
    for (int step = version; step < kSchemaVersion; ++step) {
      if (!store->Exec(kMigrations[step])) {
        std::string error = store->error_;
        store->Exec("ROLLBACK");
        if (why) *why = path + ": the tables could not be upgraded (" + error + "); the file is unchanged";
        return nullptr;
      }
    }
    if (!store->Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str()) || !store->Exec("COMMIT")) {
      std::string error = store->error_;
      store->Exec("ROLLBACK");
      if (why) *why = path + ": " + error;
      return nullptr;
    }
    version = kSchemaVersion;
  }
  store->version_ = version;
  return store;
}

SqliteHistory::~SqliteHistory() { sqlite3_close(db_); }

bool SqliteHistory::Fail(const std::string& what) {
  error_ = what + ": " + sqlite3_errmsg(db_);
  return false;
}

bool SqliteHistory::Exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    error_ = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return false;
  }
  return true;
}

bool SqliteHistory::Put(const RunRecord& record) {
  const std::string sql = UpsertSql(Dialect::Sqlite);
  if (!Exec("BEGIN IMMEDIATE")) return false;
  bool ok = false;
  {
    Statement insert(db_, sql);
    Statement outbox(db_,
                     "INSERT INTO outbox (run_id) VALUES (?1) ON CONFLICT(run_id) DO UPDATE SET revision = revision + 1");
    if (insert.ok() && outbox.ok()) {
      std::vector<std::optional<std::string>> cells = Cells(record);
      ok = true;
      for (size_t i = 0; i < cells.size() && ok; ++i) ok = insert.Bind(static_cast<int>(i + 1), cells[i]);
      ok = ok && sqlite3_step(insert.get()) == SQLITE_DONE;
      ok = ok && outbox.Bind(1, record.runId) && sqlite3_step(outbox.get()) == SQLITE_DONE;
    }
    if (!ok) Fail("the run could not be recorded");
  }
  if (!ok) {
    Exec("ROLLBACK");
    return false;
  }
  return Exec("COMMIT");
}

std::optional<std::vector<RunRecord>> SqliteHistory::Select(const Query& query) {
  Statement stmt(db_, query.sql);
  if (!stmt.ok()) {
    Fail("the history could not be read");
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
    Fail("the history could not be read");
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

std::optional<std::vector<RunRecord>> SqliteHistory::Docks(const std::optional<std::string>& notStack) {
  return Select(DocksQuery(notStack, Dialect::Sqlite));
}

long long SqliteHistory::Prune(const std::string& before) {
  auto bound = TimeBound(before, false);
  if (!bound) {
    error_ = "--before: not a date (YYYY-MM-DD) or a time (YYYY-MM-DDThh:mm:ss): " + before;
    return -1;
  }
  if (!Exec("BEGIN IMMEDIATE")) return -1;
  long long count = -1;
  {
    Statement outbox(db_, "DELETE FROM outbox WHERE run_id IN (SELECT run_id FROM runs WHERE started < ?1)");
    Statement runs(db_, "DELETE FROM runs WHERE started < ?1");
    if (outbox.ok() && runs.ok() && outbox.Bind(1, *bound) && sqlite3_step(outbox.get()) == SQLITE_DONE &&
        runs.Bind(1, *bound) && sqlite3_step(runs.get()) == SQLITE_DONE) {
      count = sqlite3_changes(db_);
    } else {
      Fail("the runs could not be deleted");
    }
  }
  if (count < 0) {
    Exec("ROLLBACK");
    return -1;
  }
  return Exec("COMMIT") ? count : -1;
}

std::optional<std::vector<SqliteHistory::Unsent>> SqliteHistory::UnsentRuns(int limit) {
  std::string columns;
  for (const std::string& name : ColumnNames()) {
    columns += std::string(columns.empty() ? "" : ", ") + "runs." + (name == "operator" ? "\"operator\"" : name);
  }
  Query query;
  query.sql = "SELECT " + columns + ", outbox.revision FROM outbox JOIN runs ON runs.run_id = outbox.run_id" +
              " ORDER BY runs.started, runs.run_id LIMIT " + std::to_string(limit > 0 ? limit : 0);
  Statement stmt(db_, query.sql);
  if (!stmt.ok()) {
    Fail("the outbox could not be read");
    return std::nullopt;
  }
  std::vector<Unsent> rows;
  const int columnCount = static_cast<int>(ColumnNames().size());
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    std::vector<std::optional<std::string>> cells;
    for (int i = 0; i < columnCount; ++i) cells.push_back(Column(stmt.get(), i));
    rows.push_back({FromCells(cells), sqlite3_column_int64(stmt.get(), columnCount)});
  }
  if (rc != SQLITE_DONE) {
    Fail("the outbox could not be read");
    return std::nullopt;
  }
  return rows;
}

bool SqliteHistory::MarkSent(const std::vector<Unsent>& sent) {
  if (!Exec("BEGIN IMMEDIATE")) return false;
  bool ok = true;
  {
    Statement remove(db_, "DELETE FROM outbox WHERE run_id = ?1 AND revision = ?2");
    ok = remove.ok();
    for (const Unsent& row : sent) {
      if (!ok) break;
      sqlite3_reset(remove.get());
      ok = remove.Bind(1, row.record.runId) && sqlite3_bind_int64(remove.get(), 2, row.revision) == SQLITE_OK &&
           sqlite3_step(remove.get()) == SQLITE_DONE;
    }
    if (!ok) Fail("the outbox could not be updated");
  }
  if (!ok) {
    Exec("ROLLBACK");
    return false;
  }
  return Exec("COMMIT");
}

std::string DefaultHistoryPath() {
  std::string folder = platform::UserLogFolder();
  return folder + platform::PathSeparator() + "history.sqlite3";
}

}  // namespace corva::history
