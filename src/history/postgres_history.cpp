#include "history/postgres_history.h"

#include <libpq-fe.h>

#include "history/history_format.h"
#include "history/outbox_sync.h"
#include "history/server_address.h"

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
    // 2: the firmware's signature
    "ALTER TABLE runs ADD COLUMN IF NOT EXISTS signature_key TEXT;"
    "ALTER TABLE runs ADD COLUMN IF NOT EXISTS signature TEXT;",
    // 3: a row's revision; a row of the older schema counts as its start (1) or its end (2).
    "ALTER TABLE runs ADD COLUMN IF NOT EXISTS revision BIGINT NOT NULL DEFAULT 0;"
    "UPDATE runs SET revision = CASE WHEN ended IS NULL THEN 1 ELSE 2 END WHERE revision = 0;",
};
constexpr int kServerSchemaVersion = sizeof kServerMigrations / sizeof kServerMigrations[0];

// One lock for every upgrader that makes or grows the tables at the same moment.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7302113)";

// What the server's failure was, as a clause after its address.
std::string Clause(ServerTrouble trouble, const std::string& refused, const std::string& reason) {
  switch (trouble) {
    case ServerTrouble::Refused:
      return refused + ": " + reason;
    case ServerTrouble::Stopped:
      return "was not read: " + reason;
    case ServerTrouble::Unreadable:
      return "cannot be used: " + reason;
    default:
      return "cannot be reached: " + reason;
  }
}

}  // namespace

std::unique_ptr<PostgresHistory> PostgresHistory::Open(const std::string& url, int connectTimeoutSeconds,
                                                       std::string* why) {
  ServerDeadlines deadlines = WriteDeadlines();
  deadlines.connect = std::chrono::seconds(connectTimeoutSeconds > 0 ? connectTimeoutSeconds : 5);
  return Open(url, deadlines, why);
}

std::unique_ptr<PostgresHistory> PostgresHistory::Open(const std::string& url, const ServerDeadlines& deadlines,
                                                       std::string* why, ServerTrouble* trouble) {
  const std::string shown = MaskedUrl(url);
  auto refuse = [&](ServerTrouble kind, const std::string& clause) -> std::unique_ptr<PostgresHistory> {
    if (why) *why = shown + " " + clause;
    if (trouble) *trouble = kind;
    return nullptr;
  };
  std::string reason;
  ServerTrouble kind = ServerTrouble::None;
  std::unique_ptr<ServerConnection> conn = ServerConnection::Open(url, deadlines, &reason, &kind);
  if (!conn) return refuse(kind, Clause(kind, "refused the login", reason));
  std::unique_ptr<PostgresHistory> store(new PostgresHistory(std::move(conn)));
  ServerConnection& server = *store->conn_;

  // The schema's version is read first, without a lock: the tables are made or grown under the
  // lock only when they must be, so that a session elsewhere holding it holds back no reader.
  auto readVersion = [&](int* version) {
    ServerResult exists = server.Run("SELECT to_regclass('corva_schema') IS NOT NULL");
    if (!exists.ok()) return false;
    *version = 0;
    if (std::string(PQgetvalue(exists.get(), 0, 0)) != "t") return true;
    ServerResult result = server.Run("SELECT max(version) FROM corva_schema");
    if (!result.ok()) return false;
    if (!PQgetisnull(result.get(), 0, 0)) *version = std::atoi(PQgetvalue(result.get(), 0, 0));
    return true;
  };
  auto failed = [&](const std::string& refused) {
    return refuse(server.Trouble(), Clause(server.Trouble(), refused, server.Error()));
  };
  auto newer = [&](int version) {
    return refuse(ServerTrouble::Refused, "holds the history's tables of a newer version of the upgrader (version " +
                                              std::to_string(version) + ", this one knows " +
                                              std::to_string(kServerSchemaVersion) + ")");
  };
  int version = 0;
  if (!readVersion(&version)) return failed("refused to read the history's tables");
  if (version > kServerSchemaVersion) return newer(version);
  if (version == kServerSchemaVersion) return store;

  // The tables: made or grown under one lock, in one transaction.
  bool ok = store->Exec("BEGIN") && store->Exec(kSchemaLock) &&
            store->Exec("CREATE TABLE IF NOT EXISTS corva_schema (version INTEGER NOT NULL)");
  if (ok && !readVersion(&version)) return failed("refused to read the history's tables");
  if (ok && version > kServerSchemaVersion) {
    store->Exec("ROLLBACK");
    return newer(version);
  }
  for (int step = version; ok && step < kServerSchemaVersion; ++step) ok = store->Exec(kServerMigrations[step]);
  if (ok && version < kServerSchemaVersion) {
    ok = store->Exec("DELETE FROM corva_schema") &&
         store->Exec("INSERT INTO corva_schema (version) VALUES (" + std::to_string(kServerSchemaVersion) + ")");
  }
  if (!ok || !store->Exec("COMMIT")) {
    const ServerTrouble cause = server.Trouble();
    const std::string error = server.Error();
    store->Exec("ROLLBACK");
    return refuse(cause, Clause(cause, "refused to make the history's tables", error));
  }
  return store;
}

PostgresHistory::~PostgresHistory() = default;

bool PostgresHistory::Fail(const std::string& what) {
  error_ = what + ": " + conn_->Error();
  return false;
}

bool PostgresHistory::Exec(const std::string& sql) {
  ServerResult result = conn_->Run(sql);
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
  ServerResult result = conn_->Run(sql, params);
  if (result.ok()) return PutResult::Written;
  Fail("the run could not be recorded on the server");
  // A refusal of this row (its data, a right on the table) lets the other rows go; the way to
  // the server failing stops them all.
  if (conn_->Trouble() != ServerTrouble::Refused) return PutResult::Failed;
  const char* state = result.get() ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
  return IsRowRefusal(state ? state : "", true) ? PutResult::Refused : PutResult::Failed;
}

bool PostgresHistory::Put(const RunRecord& record) { return PutRow(record) == PutResult::Written; }

std::optional<std::vector<RunRecord>> PostgresHistory::Select(const Query& query) {
  std::vector<const char*> params;
  for (const std::string& p : query.params) params.push_back(p.c_str());
  ServerResult result = conn_->Run(query.sql, params);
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
  ServerResult result = conn_->Run("SELECT count(*), count(DISTINCT station) FROM runs" + where->sql, params);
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
  ServerResult result = conn_->Run("DELETE FROM runs" + where->sql, params);
  if (!result.ok()) {
    Fail("the runs could not be deleted on the server");
    return -1;
  }
  return std::atoll(PQcmdTuples(result.get()));
}

}  // namespace corva::history
