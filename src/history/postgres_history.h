// The history on a PostgreSQL server shared by many stations, through libpq. The schema's version
// is read first; only what is missing is made (by an account with the right to create tables),
// so a station's account needs rights on the rows alone once the tables are there. The tables
// grow as the SQLite file's do. Every value is a bound parameter; no message shows a password;
// no call waits on the server longer than its deadline (ServerConnection).
#pragma once

#include <memory>
#include <string>

#include "history/history_store.h"
#include "history/outbox_sync.h"
#include "history/postgres_connection.h"
#include "history/sqlite_history.h"

namespace corva::history {

class PostgresHistory final : public HistoryStore {
 public:
  // Connects to `url` (postgresql://user:password@host:port/db, or a key=value text) within the
  // deadlines. Null with the reason in `why`: a clause whose subject is the server, shown
  // without its password ("postgresql://kim:***@db/corva cannot be reached: ..."), and its kind
  // in `trouble` (a server that refused is not one that cannot be reached).
  static std::unique_ptr<PostgresHistory> Open(const std::string& url, const ServerDeadlines& deadlines,
                                               std::string* why, ServerTrouble* trouble = nullptr);
  // The same with the writers' deadlines and `connectTimeoutSeconds` to log in.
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
  explicit PostgresHistory(std::unique_ptr<ServerConnection> conn) : conn_(std::move(conn)) {}
  bool Exec(const std::string& sql);
  std::optional<std::vector<RunRecord>> Select(const Query& query);
  bool Fail(const std::string& what);

  std::unique_ptr<ServerConnection> conn_;
  std::string error_;
};

}  // namespace corva::history
