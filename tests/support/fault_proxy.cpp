#include "support/fault_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <list>
#include <vector>

namespace corva::test {

namespace {

using Clock = std::chrono::steady_clock;

struct Piece {
  Clock::time_point due;
  std::string bytes;
};

// One way of a connection: what was read from `from` and waits to be written to `to`.
struct Way {
  std::deque<Piece> queue;
  bool ended = false;  // `from` reached its end
};

struct Pair {
  int client = -1, server = -1;
  Way up, down;  // client to server, server to client
  bool loggedIn = false;  // the server's first ReadyForQuery went down: the login is through
  bool frozen = false;    // stalled for good after the login
  std::string tail;       // the last bytes that went down, for a ReadyForQuery split between reads
};

// ReadyForQuery with an idle status: the server's word that the login is through.
const std::string kReadyForQuery("Z\0\0\0\x05I", 6);

void NonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

int ConnectTo(const std::string& host, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  NonBlocking(fd);
  return fd;
}

void Close(Pair& pair) {
  if (pair.client >= 0) close(pair.client);
  if (pair.server >= 0) close(pair.server);
  pair.client = pair.server = -1;
}

}  // namespace

FaultProxy::FaultProxy(const std::string& host, int port) : host_(host), upstreamPort_(port) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listener_, 128);
  socklen_t size = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  NonBlocking(listener_);
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  thread_ = std::thread([this] { Loop(); });
}

FaultProxy::~FaultProxy() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  Wake();
  thread_.join();
  close(listener_);
  close(wake_[0]);
  close(wake_[1]);
}

std::string FaultProxy::Through(const std::string& url) const {
  // postgresql://user:password@HOST:PORT/db -> the proxy's address in place of HOST:PORT.
  const size_t scheme = url.find("://");
  const size_t at = url.find('@', scheme);
  const size_t start = at == std::string::npos ? scheme + 3 : at + 1;
  const size_t end = url.find('/', start);
  return url.substr(0, start) + "127.0.0.1:" + std::to_string(port_) +
         (end == std::string::npos ? std::string() : url.substr(end));
}

void FaultProxy::SetDelay(std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(mutex_);
  delay_ = delay;
}

void FaultProxy::SetStalled(bool stalled) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stalled_ = stalled;
  }
  Wake();
}

void FaultProxy::SetStallAfterLogin(bool stall) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stallAfterLogin_ = stall;
  }
  Wake();
}

void FaultProxy::SetRefusing(bool refusing) {
  std::lock_guard<std::mutex> lock(mutex_);
  refusing_ = refusing;
}

void FaultProxy::DropAll() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropWanted_ = true;
  }
  Wake();
}

void FaultProxy::Wake() {
  const char byte = 1;
  if (wake_[1] >= 0) (void)!write(wake_[1], &byte, 1);
}

void FaultProxy::Loop() {
  std::list<Pair> pairs;
  for (;;) {
    std::chrono::milliseconds delay;
    bool stalled, refusing, drop, stallAfterLogin;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) break;
      delay = delay_;
      stalled = stalled_;
      refusing = refusing_;
      stallAfterLogin = stallAfterLogin_;
      drop = dropWanted_;
      dropWanted_ = false;
    }
    if (drop) {
      for (Pair& pair : pairs) {
        Close(pair);
        ++dropped_;
      }
      pairs.clear();
    }
    const auto now = Clock::now();
    // Data that is due goes on; the rest waits.
    auto deliver = [&](Way& way, int to) {
      while (!way.queue.empty() && way.queue.front().due <= now) {
        std::string& bytes = way.queue.front().bytes;
        const ssize_t n = send(to, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        bytes.erase(0, static_cast<size_t>(n));
        if (!bytes.empty()) return true;
        way.queue.pop_front();
      }
      if (way.queue.empty() && way.ended) shutdown(to, SHUT_WR);
      return true;
    };
    if (!stalled) {
      for (auto it = pairs.begin(); it != pairs.end();) {
        if (it->frozen) {
          ++it;
          continue;
        }
        const bool ok = deliver(it->up, it->server) && deliver(it->down, it->client);
        if (ok && stallAfterLogin && it->loggedIn && it->down.queue.empty()) {
          it->frozen = true;
          ++stalledLogins_;
          ++it;
          continue;
        }
        const bool done = it->up.ended && it->down.ended && it->up.queue.empty() && it->down.queue.empty();
        if (!ok || done) {
          Close(*it);
          it = pairs.erase(it);
        } else {
          ++it;
        }
      }
    }
    std::vector<pollfd> watch = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    auto nextDue = Clock::time_point::max();
    // A stalled proxy watches no connection at all: a closed one must not wake it for ever.
    for (Pair& pair : pairs) {
      if (stalled) break;
      if (pair.frozen) {
        // Watched for nothing, so that its closing does not wake the loop for ever.
        watch.push_back({-1, 0, 0});
        watch.push_back({-1, 0, 0});
        continue;
      }
      short clientEvents = 0, serverEvents = 0;
      {
        if (!pair.up.ended) clientEvents |= POLLIN;
        if (!pair.down.ended) serverEvents |= POLLIN;
        for (Way* way : {&pair.up, &pair.down}) {
          if (way->queue.empty()) continue;
          if (way->queue.front().due <= now) {
            (way == &pair.up ? serverEvents : clientEvents) |= POLLOUT;
          } else {
            nextDue = std::min(nextDue, way->queue.front().due);
          }
        }
      }
      watch.push_back({pair.client, clientEvents, 0});
      watch.push_back({pair.server, serverEvents, 0});
    }
    int timeout = 1000;
    if (nextDue != Clock::time_point::max()) {
      timeout = static_cast<int>(
          std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(nextDue - now).count() + 1));
    }
    if (poll(watch.data(), watch.size(), timeout) < 0 && errno != EINTR) break;
    if (watch[0].revents & POLLIN) {
      char buffer[64];
      while (read(wake_[0], buffer, sizeof buffer) > 0) {
      }
    }
    if (watch[1].revents & POLLIN) {
      for (;;) {
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) break;
        ++accepted_;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          refusing = refusing_;  // as it is now, not as it was when the loop went round
        }
        const int server = refusing ? -1 : ConnectTo(host_, upstreamPort_);
        if (server < 0) {
          close(client);
          continue;
        }
        pairs.push_back(Pair{client, server, {}, {}});
      }
    }
    if (stalled) continue;
    size_t at = 2;
    const auto due = Clock::now() + delay;
    for (auto it = pairs.begin(); it != pairs.end(); ++it, at += 2) {
      if (at + 1 >= watch.size()) break;
      auto take = [&](int from, short revents, Way& way) {
        if (!(revents & (POLLIN | POLLHUP | POLLERR))) return;
        char buffer[16384];
        const ssize_t n = recv(from, buffer, sizeof buffer, 0);
        if (n > 0) {
          way.queue.push_back({due, std::string(buffer, static_cast<size_t>(n))});
          if (&way == &it->down && !it->loggedIn) {
            const std::string seen = it->tail + way.queue.back().bytes;
            it->loggedIn = seen.find(kReadyForQuery) != std::string::npos;
            it->tail = seen.substr(seen.size() > 5 ? seen.size() - 5 : 0);
          }
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
          way.ended = true;
        }
      };
      take(it->client, watch[at].revents, it->up);
      take(it->server, watch[at + 1].revents, it->down);
    }
  }
  for (Pair& pair : pairs) Close(pair);
}

}  // namespace corva::test
