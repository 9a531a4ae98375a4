#include "history/postgres_history.h"

#include <libpq-fe.h>

#include "history/history_format.h"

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
  // The tables: made or grown under one lock, in one transaction.
  bool ok = store->Exec("BEGIN") && store->Exec(kSchemaLock) &&
            store->Exec("CREATE TABLE IF NOT EXISTS corva_schema (version INTEGER NOT NULL)");
  int version = 0;
  if (ok) {
    Result result(PQexec(conn, "SELECT max(version) FROM corva_schema"));
    ok = result.ok();
    if (ok && !PQgetisnull(result.get(), 0, 0)) version = std::atoi(PQgetvalue(result.get(), 0, 0));
    if (!ok) store->Fail("the server's tables cannot be read");
  }
  if (ok && version > kServerSchemaVersion) {
    store->Exec("ROLLBACK");
    if (why) {
      *why = MaskedUrl(url) + ": its tables were made by a newer version of the upgrader (version " +
             std::to_string(version) + ", this one knows " + std::to_string(kServerSchemaVersion) + ")";
    }
    return nullptr;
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

bool PostgresHistory::Put(const RunRecord& record) {
  const std::string sql = UpsertSql(Dialect::Postgres);
  std::vector<std::optional<std::string>> cells = Cells(record);
  std::vector<const char*> params;
  for (const auto& cell : cells) params.push_back(cell ? cell->c_str() : nullptr);
  Result result(PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr, params.data(), nullptr,
                             nullptr, 0));
  if (!result.ok()) return Fail("the run could not be recorded on the server");
  return true;
}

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

std::optional<std::vector<RunRecord>> PostgresHistory::Docks(const std::optional<std::string>& notStack) {
  return Select(DocksQuery(notStack, Dialect::Postgres));
}

long long PostgresHistory::Prune(const std::string& before) {
  auto bound = TimeBound(before, false);
  if (!bound) {
    error_ = "--before: not a date (YYYY-MM-DD) or a time (YYYY-MM-DDThh:mm:ss): " + before;
    return -1;
  }
  const char* params[] = {bound->c_str()};
  Result result(PQexecParams(conn_, "DELETE FROM runs WHERE started < $1", 1, nullptr, params, nullptr, nullptr, 0));
  if (!result.ok()) {
    Fail("the runs could not be deleted on the server");
    return -1;
  }
  return std::atoll(PQcmdTuples(result.get()));
}

bool SyncOutbox(SqliteHistory& local, HistoryStore& server, int* sent, std::string* why) {
  int count = 0;
  bool ok = true;
  for (;;) {
    auto batch = local.UnsentRuns(200);
    if (!batch) {
      if (why) *why = local.LastError();
      ok = false;
      break;
    }
    if (batch->empty()) break;
    std::vector<SqliteHistory::Unsent> done;
    bool failed = false;
    for (const SqliteHistory::Unsent& row : *batch) {
      if (!server.Put(row.record)) {
        failed = true;
        break;
      }
      done.push_back(row);
    }
    if (!done.empty() && !local.MarkSent(done)) {
      if (why) *why = local.LastError();
      ok = false;
      break;
    }
    count += static_cast<int>(done.size());
    if (failed) {
      if (why) *why = server.LastError();
      ok = false;
      break;
    }
  }
  if (sent) *sent = count;
  return ok;
}

}  // namespace corva::history
