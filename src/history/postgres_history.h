// The history on a PostgreSQL server shared by many stations, through libpq. The tables are made
// on the first connection (the account needs only the right to create tables in its database)
// and grow as the SQLite file's do. Every value is a bound parameter; no message shows a password;
// no call waits on the server longer than its deadline (ServerConnection).
#pragma once

#include <memory>
#include <string>

#include "history/history_store.h"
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
  std::optional<std::vector<RunRecord>> Runs(const RunFilter& filter) override;
  std::optional<std::vector<RunRecord>> Docks(const std::optional<std::string>& notStack) override;
  long long Prune(const std::string& before) override;
  std::string LastError() const override { return error_; }

 private:
  explicit PostgresHistory(std::unique_ptr<ServerConnection> conn) : conn_(std::move(conn)) {}
  bool Exec(const std::string& sql);
  std::optional<std::vector<RunRecord>> Select(const Query& query);
  bool Fail(const std::string& what);

  std::unique_ptr<ServerConnection> conn_;
  std::string error_;
};

// Sends the runs of the local file's outbox to the server, oldest first, and takes each out of
// the outbox once the server has it. Sending a run twice is harmless (rows are keyed by run_id).
// The count sent; false with the reason when the server failed (what was sent stays sent).
bool SyncOutbox(SqliteHistory& local, HistoryStore& server, int* sent, std::string* why);

}  // namespace corva::history
