#include "history/postgres_connection.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

#include "history/server_address.h"

namespace corva::history {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a wait looks at the caller's stop flag.
constexpr milliseconds kStopLook{100};

std::string OneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  for (char& c : text) {
    if (c == '\n' || c == '\t') c = ' ';
  }
  return text;
}

std::string Seconds(milliseconds span) {
  char text[32];
  if (span.count() % 1000 == 0) {
    std::snprintf(text, sizeof text, "%lld s", static_cast<long long>(span.count() / 1000));
  } else {
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(span.count()) / 1000.0);
  }
  return text;
}

enum class Ready { Yes, Late, Stopped, Broken };

// Waits until libpq's socket can be read (or written, with `write`), `until` passes or the stop
// flag is set.
Ready WaitFor(int socket, bool write, Clock::time_point until, const std::atomic<bool>* stop) {
  if (socket < 0) return Ready::Broken;
  for (;;) {
    if (stop && stop->load()) return Ready::Stopped;
    const auto now = Clock::now();
    if (now >= until) return Ready::Late;
    auto slice = std::chrono::duration_cast<milliseconds>(until - now) + milliseconds(1);
    if (stop) slice = std::min(slice, kStopLook);
#ifdef _WIN32
    fd_set readable, writable;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_SET(static_cast<SOCKET>(socket), write ? &writable : &readable);
    timeval wait{static_cast<long>(slice.count() / 1000), static_cast<long>(slice.count() % 1000) * 1000};
    const int n = select(0, &readable, &writable, nullptr, &wait);
    if (n > 0) return Ready::Yes;
    if (n < 0) return Ready::Broken;
#else
    pollfd watch{socket, static_cast<short>(write ? POLLOUT : POLLIN), 0};
    const int n = poll(&watch, 1, static_cast<int>(slice.count()));
    if (n > 0) return Ready::Yes;
    if (n < 0 && errno != EINTR) return Ready::Broken;
#endif
  }
}

// The cancel is a connection of its own that libpq makes and waits on without a bound, so it is
// sent from a thread of its own: the caller's deadline never waits on it.
void CancelInBackground(pg_conn* conn) {
  PGcancel* cancel = PQgetCancel(conn);
  if (!cancel) return;
  std::thread([cancel] {
    char why[256];
    PQcancel(cancel, why, sizeof why);
    PQfreeCancel(cancel);
  }).detach();
}

}  // namespace

bool LoginRefusedByServer(const std::string& libpqMessage) { return libpqMessage.find(":  ") != std::string::npos; }

ServerDeadlines ReadDeadlines() {
  ServerDeadlines deadlines;
  deadlines.whole = milliseconds(30000);
  return deadlines;
}

ServerDeadlines WriteDeadlines() { return ServerDeadlines{}; }

ServerResult::~ServerResult() { PQclear(result_); }

ServerResult& ServerResult::operator=(ServerResult&& other) noexcept {
  if (this != &other) {
    PQclear(result_);
    result_ = other.result_;
    other.result_ = nullptr;
  }
  return *this;
}

bool ServerResult::ok() const {
  if (!result_) return false;
  const ExecStatusType status = PQresultStatus(result_);
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

ServerConnection::ServerConnection(std::string address, ServerDeadlines deadlines)
    : address_(std::move(address)), deadlines_(std::move(deadlines)) {
  wholeEnd_ = deadlines_.whole.count() > 0 ? Clock::now() + deadlines_.whole : Clock::time_point::max();
}

ServerConnection::~ServerConnection() { Drop(false); }

std::unique_ptr<ServerConnection> ServerConnection::Open(const std::string& address, const ServerDeadlines& deadlines,
                                                         std::string* why, ServerTrouble* trouble) {
  std::unique_ptr<ServerConnection> connection(new ServerConnection(address, deadlines));
  if (connection->Connect()) return connection;
  if (why) *why = connection->error_;
  if (trouble) *trouble = connection->trouble_;
  return nullptr;
}

void ServerConnection::Fail(ServerTrouble trouble, const std::string& why) {
  trouble_ = trouble;
  error_ = why;
}

void ServerConnection::Drop(bool cancel) {
  if (!conn_) return;
  if (cancel) CancelInBackground(conn_);
  PQfinish(conn_);
  conn_ = nullptr;
}

Clock::time_point ServerConnection::StatementEnd() const {
  return std::min(Clock::now() + deadlines_.statement, wholeEnd_);
}

bool ServerConnection::Connect() {
  Drop(false);
  std::string unreadable;
  if (!ServerAddressReadable(address_, &unreadable)) {
    Fail(ServerTrouble::Unreadable, unreadable);
    return false;
  }
  const auto until = std::min(Clock::now() + deadlines_.connect, wholeEnd_);
  const std::string timeout = std::to_string(std::max<long long>(1, (deadlines_.connect.count() + 999) / 1000));
  const std::string userTimeout = std::to_string(deadlines_.statement.count());
  // Ours come before the address, so that what the address says of them wins.
  const char* keys[] = {"connect_timeout",    "application_name",    "keepalives",         "keepalives_idle",
                        "keepalives_interval", "keepalives_count",   "tcp_user_timeout",   "dbname",
                        nullptr};
  const char* values[] = {timeout.c_str(), "corvadock-upgrader", "1", "5", "2", "3", userTimeout.c_str(),
                          address_.c_str(), nullptr};
  conn_ = PQconnectStartParams(keys, values, 1);
  if (!conn_) {
    Fail(ServerTrouble::Unreachable, "out of memory");
    return false;
  }
  const std::atomic<bool>* stop = deadlines_.stop.get();
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  while (PQstatus(conn_) != CONNECTION_BAD && state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
    const Ready ready = WaitFor(PQsocket(conn_), state == PGRES_POLLING_WRITING, until, stop);
    if (ready == Ready::Stopped) {
      Drop(false);
      Fail(ServerTrouble::Stopped, "stopped");
      return false;
    }
    if (ready == Ready::Late) {
      Drop(false);
      Fail(ServerTrouble::Late, "no answer within " + Seconds(deadlines_.connect) + " (login)");
      return false;
    }
    state = PQconnectPoll(conn_);
  }
  if (PQstatus(conn_) != CONNECTION_OK) {
    // A server that asked for a password none was given for was reached too.
    const std::string message = PQerrorMessage(conn_);
    const bool refused = LoginRefusedByServer(message) || PQconnectionNeedsPassword(conn_);
    Fail(refused ? ServerTrouble::Refused : ServerTrouble::Unreachable, OneLine(message));
    Drop(false);
    return false;
  }
  PQsetnonblocking(conn_, 1);
  return Configure();
}

// The server's own bounds, a little inside ours, so that it gives up first and says why.
bool ServerConnection::Configure() {
  const long long statementMs = std::max<long long>(1000, deadlines_.statement.count() - 1000);
  const std::string statement = std::to_string(statementMs);
  const std::string lock = std::to_string(std::max<long long>(500, statementMs / 2));
  const std::vector<const char*> params = {statement.c_str(), lock.c_str()};
  trouble_ = ServerTrouble::None;
  inTransaction_ = false;
  ServerResult result;
  if (Exchange("SELECT set_config('statement_timeout', $1, false), set_config('lock_timeout', $2, false),"
               " set_config('client_min_messages', 'warning', false)",
               params, &result) != Outcome::Answered ||
      !result.ok()) {
    if (trouble_ == ServerTrouble::None) Fail(ServerTrouble::Refused, OneLine(PQresultErrorMessage(result.get())));
    Drop(false);
    return false;
  }
  return true;
}

ServerResult ServerConnection::Run(const std::string& sql, const std::vector<const char*>& params) {
  if (broken_) {
    trouble_ = brokenTrouble_;
    error_ = brokenWhy_;
    return ServerResult();
  }
  trouble_ = ServerTrouble::None;
  error_.clear();
  bool again = false;  // the one new connection this statement may make
  for (;;) {
    // A server that closed the connection while it was idle (a restart, a proxy's drop) has
    // said so already: that is read before anything is sent.
    if (conn_) PQconsumeInput(conn_);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      // What a lost transaction did is gone with it: its later statements must not go through
      // a new connection on their own.
      if (again || inTransaction_) {
        Break(ServerTrouble::Unreachable, "the connection to the server was lost");
        return ServerResult();
      }
      again = true;
      if (!Connect()) {
        Break(trouble_, "the connection to the server was lost and could not be made again: " + error_);
        return ServerResult();
      }
    }
    const bool idle = PQtransactionStatus(conn_) == PQTRANS_IDLE;
    ServerResult result;
    const Outcome outcome = Exchange(sql, params, &result);
    if (outcome == Outcome::Answered) {
      inTransaction_ = PQtransactionStatus(conn_) != PQTRANS_IDLE;
      if (!result.ok()) Fail(ServerTrouble::Refused, OneLine(PQresultErrorMessage(result.get())));
      return result;
    }
    if (outcome == Outcome::Lost && idle && !again) {
      Drop(false);
      continue;
    }
    Break(trouble_, error_);
    return result;
  }
}

void ServerConnection::Break(ServerTrouble trouble, const std::string& why) {
  Drop(false);
  Fail(trouble, why);
  broken_ = true;
  brokenTrouble_ = trouble;
  brokenWhy_ = why;
}

ServerConnection::Outcome ServerConnection::Exchange(const std::string& sql, const std::vector<const char*>& params,
                                                     ServerResult* result) {
  const std::atomic<bool>* stop = deadlines_.stop.get();
  const auto until = StatementEnd();
  const bool whole = until == wholeEnd_;
  auto failed = [&](Ready ready) {
    if (ready == Ready::Stopped) {
      Drop(true);
      Fail(ServerTrouble::Stopped, "stopped");
    } else if (ready == Ready::Late) {
      Drop(true);
      Fail(ServerTrouble::Late, "no answer within " + Seconds(whole ? deadlines_.whole : deadlines_.statement) +
                                    (whole ? " in all" : "") + "; the connection was dropped");
    } else {
      Fail(ServerTrouble::Unreachable, "the connection to the server was lost");
    }
    return Outcome::Failed;
  };
  auto lost = [&] {
    Fail(ServerTrouble::Unreachable, OneLine(PQerrorMessage(conn_)));
    return Outcome::Lost;
  };
  // A statement without values may be several (the schema's steps); values go only with one.
  const int sent = params.empty() ? PQsendQuery(conn_, sql.c_str())
                                  : PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr,
                                                      params.data(), nullptr, nullptr, 0);
  if (!sent) {
    if (PQstatus(conn_) == CONNECTION_BAD) return lost();
    Fail(ServerTrouble::Refused, OneLine(PQerrorMessage(conn_)));
    return Outcome::Failed;
  }
  for (;;) {
    const int flushed = PQflush(conn_);
    if (flushed == 0) break;
    if (flushed < 0) return lost();
    const Ready ready = WaitFor(PQsocket(conn_), true, until, stop);
    if (ready != Ready::Yes) return failed(ready);
    if (!PQconsumeInput(conn_)) return lost();
  }
  // The statement's answers up to libpq's end of them; an error among them is the one kept.
  ServerResult answer;
  for (;;) {
    if (!PQconsumeInput(conn_)) return lost();
    bool done = false;
    while (!done && !PQisBusy(conn_)) {
      PGresult* next = PQgetResult(conn_);
      if (!next) {
        done = true;
      } else if (!answer.get() || answer.ok()) {
        answer = ServerResult(next);
      } else {
        PQclear(next);
      }
    }
    if (done) break;
    const Ready ready = WaitFor(PQsocket(conn_), false, until, stop);
    if (ready != Ready::Yes) return failed(ready);
  }
  if (PQstatus(conn_) == CONNECTION_BAD) return lost();
  *result = std::move(answer);
  return Outcome::Answered;
}

}  // namespace corva::history
