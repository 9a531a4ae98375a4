// A TCP proxy on 127.0.0.1 between the program and the test server, with the faults a network
// and a server show: every piece of data held back a while, every connection dropped at once,
// connections that stall (accepted, or logged in, and then nothing passes either way), and new
// connections closed as soon as they come. One thread forwards everything.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace corva::test {

class FaultProxy {
 public:
  // Listens on 127.0.0.1 on a free port and forwards to `host`:`port`.
  FaultProxy(const std::string& host, int port);
  ~FaultProxy();
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  int port() const { return port_; }
  // `url` (postgresql://user:password@host:port/db...) with its host and port made the proxy's.
  std::string Through(const std::string& url) const;

  // Each piece of data is passed on `delay` after it came.
  void SetDelay(std::chrono::milliseconds delay);
  // While stalled nothing passes either way; connections are still accepted, and wait.
  void SetStalled(bool stalled);
  // While set, each connection stalls for good once its login is through (the server's first
  // ReadyForQuery has passed): a server that stops answering after the login.
  void SetStallAfterLogin(bool stall);
  // New connections are closed at once (a server that is gone).
  void SetRefusing(bool refusing);
  // Every connection open now is closed, both ways.
  void DropAll();

  // Counts for the figures of a run.
  long long accepted() const { return accepted_.load(); }
  long long dropped() const { return dropped_.load(); }
  long long stalledLogins() const { return stalledLogins_.load(); }

 private:
  void Loop();
  void Wake();

  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::string host_;
  int upstreamPort_ = 0;
  std::mutex mutex_;
  std::chrono::milliseconds delay_{0};
  bool stalled_ = false, refusing_ = false, dropWanted_ = false, stopping_ = false, stallAfterLogin_ = false;
  std::atomic<long long> accepted_{0}, dropped_{0}, stalledLogins_{0};
  std::thread thread_;
};

}  // namespace corva::test
