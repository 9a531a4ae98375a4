// The history on a PostgreSQL server shared by many stations, through libpq. The schema's version
// is read first; only what is missing is made (by an account with the right to create tables),
// so a station's account needs rights on the rows alone once the tables are there. The tables
// grow as the SQLite file's do. Every value is a bound parameter; no message shows a password.
#pragma once

#include <memory>
#include <string>

#include "history/history_store.h"
#include "history/outbox_sync.h"
#include "history/sqlite_history.h"

struct pg_conn;

namespace corva::history {

class PostgresHistory final : public HistoryStore {
 public:
  // Connects to `url` (postgresql://user:password@host:port/db, or a key=value text), waiting at
  // most `connectTimeoutSeconds`. Null with the reason (password masked) in `why`.
  static std::unique_ptr<PostgresHistory> Open(const std::string& url, int connectTimeoutSeconds, std::string* why);
  ~PostgresHistory() override;

  bool Put(const RunRecord& record) override;
  PutResult PutRow(const RunRecord& record) override;
  std::optional<std::vector<RunRecord>> Runs(const RunFilter& filter) override;
  std::optional<std::vector<RunRecord>> Docks(const RunFilter& filter,
                                              const std::optional<std::string>& notStack) override;
  std::optional<PruneCount> CountPrunable(const RunFilter& filter, const std::string& before) override;
  long long Prune(const RunFilter& filter, const std::string& before) override;
  std::string LastError() const override { return error_; }

 private:
  explicit PostgresHistory(pg_conn* conn) : conn_(conn) {}
  bool Exec(const std::string& sql);
  // The version in corva_schema; 0 when the table is not there.
  bool ReadSchemaVersion(int* version);
  std::optional<std::vector<RunRecord>> Select(const Query& query);
  bool Fail(const std::string& what);

  pg_conn* conn_ = nullptr;
  std::string error_;
};

}  // namespace corva::history
