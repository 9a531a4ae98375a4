// One connection to the history server on which no call waits longer than its deadline: libpq's
// asynchronous calls with a poll on its socket, a cancel and a dropped connection when a deadline
// passes, TCP keepalives and a TCP user timeout for a peer that vanished without a word, and the
// server's own statement_timeout and lock_timeout so that it gives up first on work of its own
// (a lock another session holds). A connection lost while idle (the server restarted) is made
// again once and the statement sent again: every statement the history sends outside a
// transaction can be sent twice without harm.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace corva::history {

struct ServerDeadlines {
  // The longest a login may take, and one statement from its send to its last answer.
  std::chrono::milliseconds connect{5000};
  std::chrono::milliseconds statement{10000};
  // The longest all the work of the connection may take from its first connect on (a whole
  // read of the history); zero: no such bound.
  std::chrono::milliseconds whole{0};
  // When set, every wait ends at once (a window closing while its reader waits on the server).
  std::shared_ptr<const std::atomic<bool>> stop;
};

// The deadlines the history's readers and writers use, as the README's table gives them.
ServerDeadlines ReadDeadlines();   // `history`, `history docks`, both windows' History views
ServerDeadlines WriteDeadlines();  // a station's runs, `history sync`, `history prune`

// Why the last call failed.
enum class ServerTrouble {
  None,
  Unreadable,   // an address libpq cannot read (or would misread)
  Unreachable,  // no connection, or it was lost: the way to the server
  Late,         // a deadline passed; the connection was dropped
  Refused,      // the server answered with an error (a login refused, a permission, a statement)
  Stopped,      // the caller's stop flag
};

// Whether a login that failed was refused by the server itself (a password, a database or a role
// it does not take) rather than lost on the way: libpq quotes the server's own error after its
// severity, "FATAL:  password authentication failed ...", in every language; its own words for a
// connection that failed or closed ("Connection refused", "server closed the connection
// unexpectedly") never take that form.
bool LoginRefusedByServer(const std::string& libpqMessage);

// A statement's answer; owns libpq's result.
class ServerResult {
 public:
  ServerResult() = default;
  explicit ServerResult(pg_result* result) : result_(result) {}
  ~ServerResult();
  ServerResult(ServerResult&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
  ServerResult& operator=(ServerResult&& other) noexcept;
  ServerResult(const ServerResult&) = delete;
  ServerResult& operator=(const ServerResult&) = delete;

  pg_result* get() const { return result_; }
  bool ok() const;

 private:
  pg_result* result_ = nullptr;
};

class ServerConnection {
 public:
  // Connects to `address` (a postgresql:// URL or a key=value text) within the connect deadline.
  // Null with the reason in `why` (the address shown without its password) and its kind in
  // `trouble`.
  static std::unique_ptr<ServerConnection> Open(const std::string& address, const ServerDeadlines& deadlines,
                                                std::string* why, ServerTrouble* trouble);
  ~ServerConnection();
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  // One statement with its values bound as text (a null pointer is SQL NULL). A failed result
  // (or none) leaves the reason in Error() and its kind in Trouble().
  ServerResult Run(const std::string& sql, const std::vector<const char*>& params = {});

  const std::string& Error() const { return error_; }
  ServerTrouble Trouble() const { return trouble_; }

 private:
  ServerConnection(std::string address, ServerDeadlines deadlines);
  bool Connect();
  bool Configure();
  enum class Outcome { Answered, Lost, Failed };
  Outcome Exchange(const std::string& sql, const std::vector<const char*>& params, ServerResult* result);
  std::chrono::steady_clock::time_point StatementEnd() const;
  void Drop(bool cancel);
  void Fail(ServerTrouble trouble, const std::string& why);
  // No statement goes through this connection any more (a deadline passed, or it was lost in a
  // transaction): each later one fails at once with this reason.
  void Break(ServerTrouble trouble, const std::string& why);

  std::string address_;
  ServerDeadlines deadlines_;
  std::chrono::steady_clock::time_point wholeEnd_;
  pg_conn* conn_ = nullptr;
  std::string error_;
  ServerTrouble trouble_ = ServerTrouble::None;
  bool inTransaction_ = false;
  bool broken_ = false;
  ServerTrouble brokenTrouble_ = ServerTrouble::None;
  std::string brokenWhy_;
};

}  // namespace corva::history
