#include "history/postgres_history.h"

#include <libpq-fe.h>

#include "history/history_format.h"
#include "history/outbox_sync.h"

namespace corva::history {

namespace {

// The server's schema, step by step as the SQLite file's: each step only adds.
const char* const kServerMigrations[] = {
    // 1
    "CREATE TABLE IF NOT EXISTS runs ("
    " run_id TEXT PRIMARY KEY NOT NULL, started TEXT NOT NULL, ended TEXT, front_end TEXT NOT NULL,"
    " app_version TEXT, station TEXT, \"operator\" TEXT, port TEXT, usb_serial TEXT, imei TEXT, model TEXT,"
    " stack_before TEXT, boot_before TEXT, module_before TEXT, stack_after TEXT, boot_after TEXT,"
    " module_after TEXT, images_written TEXT, package TEXT, package_sha256 TEXT, outcome INTEGER,"
    " outcome_text TEXT, exit_class INTEGER, identify_only BOOLEAN NOT NULL DEFAULT FALSE, log_path TEXT);"
    "CREATE INDEX IF NOT EXISTS runs_started ON runs(started);"
    "CREATE INDEX IF NOT EXISTS runs_imei ON runs(imei, started);",
    // 2: a row's revision; a row of the older schema counts as its start (1) or its end (2).
    "ALTER TABLE runs ADD COLUMN IF NOT EXISTS revision BIGINT NOT NULL DEFAULT 0;"
    "UPDATE runs SET revision = CASE WHEN ended IS NULL THEN 1 ELSE 2 END WHERE revision = 0;",
};
constexpr int kServerSchemaVersion = sizeof kServerMigrations / sizeof kServerMigrations[0];

// One lock for every upgrader that makes or grows the tables at the same moment.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7302113)";

class Result {
 public:
  explicit Result(PGresult* result) : result_(result) {}
  ~Result() { PQclear(result_); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  PGresult* get() const { return result_; }
  bool ok() const {
    ExecStatusType status = PQresultStatus(result_);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  }

 private:
  PGresult* result_;
};

std::string OneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  for (char& c : text) {
    if (c == '\n' || c == '\t') c = ' ';
  }
  return text;
}

}  // namespace

std::unique_ptr<PostgresHistory> PostgresHistory::Open(const std::string& url, int connectTimeoutSeconds,
                                                       std::string* why) {
  std::string timeout = std::to_string(connectTimeoutSeconds > 0 ? connectTimeoutSeconds : 5);
  const char* keys[] = {"dbname", "connect_timeout", "application_name", nullptr};
  const char* values[] = {url.c_str(), timeout.c_str(), "corvadock-upgrader", nullptr};
  pg_conn* conn = PQconnectdbParams(keys, values, 1);
  if (!conn || PQstatus(conn) != CONNECTION_OK) {
    if (why) {
      *why = MaskedUrl(url) + ": " + (conn ? OneLine(PQerrorMessage(conn)) : std::string("out of memory"));
    }
    PQfinish(conn);
    return nullptr;
  }
  std::unique_ptr<PostgresHistory> store(new PostgresHistory(conn));
  store->Exec("SET client_min_messages = warning");
  // The schema's version is read first: an account with rights on the rows alone (its tables
  // made by their owner) never needs to create anything, nor to take the schema's lock.
  int version = 0;
  if (!store->ReadSchemaVersion(&version)) {
    if (why) *why = MaskedUrl(url) + ": the server's tables cannot be read (" + store->error_ + ")";
    return nullptr;
  }
  auto newer = [&] {
    if (why) {
      *why = MaskedUrl(url) + ": its tables were made by a newer version of the upgrader (version " +
             std::to_string(version) + ", this one knows " + std::to_string(kServerSchemaVersion) + ")";
    }
    return nullptr;
  };
  if (version == kServerSchemaVersion) return store;
  if (version > kServerSchemaVersion) return newer();
  // Made or grown under one lock, in one transaction; what another station made meanwhile is
  // read again under the lock.
  bool ok = store->Exec("BEGIN") && store->Exec(kSchemaLock) &&
            store->Exec("CREATE TABLE IF NOT EXISTS corva_schema (version INTEGER NOT NULL)") &&
            store->ReadSchemaVersion(&version);
  if (ok && version > kServerSchemaVersion) {
    store->Exec("ROLLBACK");
    return newer();
  }
  for (int step = version; ok && step < kServerSchemaVersion; ++step) ok = store->Exec(kServerMigrations[step]);
  if (ok && version < kServerSchemaVersion) {
    ok = store->Exec("DELETE FROM corva_schema") &&
         store->Exec("INSERT INTO corva_schema (version) VALUES (" + std::to_string(kServerSchemaVersion) + ")");
  }
  if (!ok || !store->Exec("COMMIT")) {
    std::string error = store->error_;
    store->Exec("ROLLBACK");
    if (why) *why = MaskedUrl(url) + ": the history's tables cannot be made (" + error + ")";
    return nullptr;
  }
  return store;
}

bool PostgresHistory::ReadSchemaVersion(int* version) {
  *version = 0;
  Result exists(PQexec(conn_, "SELECT to_regclass('corva_schema') IS NOT NULL"));
  if (!exists.ok() || PQntuples(exists.get()) != 1) return Fail("the server's tables cannot be read");
  if (std::string(PQgetvalue(exists.get(), 0, 0)) != "t") return true;
  Result result(PQexec(conn_, "SELECT max(version) FROM corva_schema"));
  if (!result.ok() || PQntuples(result.get()) != 1) return Fail("the server's tables cannot be read");
  if (!PQgetisnull(result.get(), 0, 0)) *version = std::atoi(PQgetvalue(result.get(), 0, 0));
  return true;
}

PostgresHistory::~PostgresHistory() { PQfinish(conn_); }

bool PostgresHistory::Fail(const std::string& what) {
  error_ = what + ": " + OneLine(PQerrorMessage(conn_));
  return false;
}

bool PostgresHistory::Exec(const std::string& sql) {
  Result result(PQexec(conn_, sql.c_str()));
  if (!result.ok()) return Fail("the server refused a statement");
  return true;
}

PutResult PostgresHistory::PutRow(const RunRecord& record) {
  const std::string sql = UpsertSql(Dialect::Postgres);
  // Valid UTF-8 whatever the dock sent: the server refuses any other byte.
  std::vector<std::optional<std::string>> cells = Cells(StorableRecord(record));
  cells.push_back(std::to_string(record.revision));
  std::vector<const char*> params;
  for (const auto& cell : cells) params.push_back(cell ? cell->c_str() : nullptr);
  Result result(PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr, params.data(), nullptr,
                             nullptr, 0));
  if (result.ok()) return PutResult::Written;
  Fail("the run could not be recorded on the server");
  const char* state = result.get() ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
  return IsRowRefusal(state ? state : "", PQstatus(conn_) == CONNECTION_OK) ? PutResult::Refused : PutResult::Failed;
}

bool PostgresHistory::Put(const RunRecord& record) { return PutRow(record) == PutResult::Written; }

std::optional<std::vector<RunRecord>> PostgresHistory::Select(const Query& query) {
  std::vector<const char*> params;
  for (const std::string& p : query.params) params.push_back(p.c_str());
  Result result(PQexecParams(conn_, query.sql.c_str(), static_cast<int>(params.size()), nullptr, params.data(),
                             nullptr, nullptr, 0));
  if (!result.ok()) {
    Fail("the server's history could not be read");
    return std::nullopt;
  }
  std::vector<RunRecord> rows;
  const int count = PQntuples(result.get());
  const int columns = static_cast<int>(ColumnNames().size());
  for (int row = 0; row < count; ++row) {
    std::vector<std::optional<std::string>> cells;
    for (int column = 0; column < columns; ++column) {
      if (PQgetisnull(result.get(), row, column)) {
        cells.push_back(std::nullopt);
      } else {
        cells.push_back(std::string(PQgetvalue(result.get(), row, column),
                                    static_cast<size_t>(PQgetlength(result.get(), row, column))));
      }
    }
    rows.push_back(FromCells(cells));
  }
  return rows;
}

std::optional<std::vector<RunRecord>> PostgresHistory::Runs(const RunFilter& filter) {
  std::string why;
  auto query = RunsQuery(filter, Dialect::Postgres, &why);
  if (!query) {
    error_ = why;
    return std::nullopt;
  }
  return Select(*query);
}

std::optional<std::vector<RunRecord>> PostgresHistory::Docks(const RunFilter& filter,
                                                             const std::optional<std::string>& notStack) {
  std::string why;
  auto query = DocksQuery(filter, notStack, Dialect::Postgres, &why);
  if (!query) {
    error_ = why;
    return std::nullopt;
  }
  return Select(*query);
}

std::optional<PruneCount> PostgresHistory::CountPrunable(const RunFilter& filter, const std::string& before) {
  std::string why;
  auto where = PruneWhere(filter, before, Dialect::Postgres, &why);
  if (!where) {
    error_ = why;
    return std::nullopt;
  }
  std::vector<const char*> params;
  for (const std::string& p : where->params) params.push_back(p.c_str());
  const std::string sql = "SELECT count(*), count(DISTINCT station) FROM runs" + where->sql;
  Result result(PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr, params.data(), nullptr,
                             nullptr, 0));
  if (!result.ok() || PQntuples(result.get()) != 1) {
    Fail("the server's history could not be read");
    return std::nullopt;
  }
  return PruneCount{std::atoll(PQgetvalue(result.get(), 0, 0)), std::atoll(PQgetvalue(result.get(), 0, 1))};
}

long long PostgresHistory::Prune(const RunFilter& filter, const std::string& before) {
  std::string why;
  auto where = PruneWhere(filter, before, Dialect::Postgres, &why);
  if (!where) {
    error_ = why;
    return -1;
  }
  std::vector<const char*> params;
  for (const std::string& p : where->params) params.push_back(p.c_str());
  const std::string sql = "DELETE FROM runs" + where->sql;
  Result result(PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr, params.data(), nullptr,
                             nullptr, 0));
  if (!result.ok()) {
    Fail("the runs could not be deleted on the server");
    return -1;
  }
  return std::atoll(PQcmdTuples(result.get()));
}

}  // namespace corva::history
