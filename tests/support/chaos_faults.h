// The faults of the history's chaos run, fired at random moments while stations write: on the
// way to the server (data held back, connections dropped, stalled before or after their login,
// refused), the server itself restarted, and on the local file (its write lock held by another
// process, its disk full). Two threads, one for the network and the server, one for the file, so
// that a long lock and a server restart can meet. Every fault is undone by Stop().
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/fault_proxy.h"

namespace corva::test {

struct ChaosFaultPlan {
  uint32_t seed = 1;
  std::chrono::milliseconds gap{3000};       // the mean pause between two faults of the network
  std::chrono::milliseconds fileGap{30000};  // the same for the file's faults
  std::chrono::milliseconds longest{5000};   // the longest a stall, a delay or a refusal lasts
  std::chrono::milliseconds lockHold{30000};  // the longest the file's write lock is held
  std::chrono::milliseconds diskFull{10000};  // the longest the disk stays full
  std::string historyFile;                   // the stations' SQLite file
  std::string fullDiskFolder;                // a small filesystem of its own holding it; empty: no full disk
  std::string serverScript, serverDir;       // tools/test-postgres.sh and its folder; empty: no restarts
  bool everyKindFirst = false;               // each kind once, in a shuffled order, before the draw
};

class ChaosFaults {
 public:
  using Clock = std::chrono::steady_clock;
  struct Window {
    Clock::time_point from, to;
  };

  ChaosFaults(const ChaosFaultPlan& plan, FaultProxy& proxy);
  ~ChaosFaults();
  ChaosFaults(const ChaosFaults&) = delete;
  ChaosFaults& operator=(const ChaosFaults&) = delete;

  void Start();
  // Ends both threads and undoes what is under way: the proxy passes everything, the server runs,
  // the lock is let go, the disk has room.
  void Stop();

  std::map<std::string, long long> Fired() const;
  // Every kind of fault this plan has has fired at least once, and is over (the stations have
  // met it and its end).
  bool EveryKindFired() const;
  // Whether the file was locked or its disk full at some moment between `from` and `to`.
  bool FileBlockedDuring(Clock::time_point from, Clock::time_point to) const;
  // Whether a fault of the network or the server was under way at some moment between them.
  bool NetworkFaultedDuring(Clock::time_point from, Clock::time_point to) const;
  // Problems of the faults themselves (a server that did not come back), for the report.
  std::vector<std::string> Problems() const;

 private:
  void NetworkLoop();
  void FileLoop();
  bool Sleep(std::chrono::milliseconds span);  // false when stopping
  std::chrono::milliseconds Draw(std::chrono::milliseconds longest);
  std::chrono::milliseconds Gap(std::chrono::milliseconds mean);
  void Count(const std::string& kind);
  // A fault of `kind` that began at `from` is over (undone).
  void Over(const std::string& kind, Clock::time_point from, bool network);
  // The next fault: the first of `first` while there is one, else one of `kinds` by draw; counted.
  std::string Next(const std::vector<std::string>& kinds, std::vector<std::string>& first);
  void Problem(const std::string& text);
  void HoldLock(std::chrono::milliseconds span);
  void FillDisk(std::chrono::milliseconds span);
  void RestartServer(std::chrono::milliseconds down);

  ChaosFaultPlan plan_;
  FaultProxy& proxy_;
  std::mt19937 random_;
  mutable std::mutex mutex_;  // random_, the counts, the windows, the problems
  std::map<std::string, long long> fired_;
  size_t kinds_ = 0;  // how many kinds the plan has
  std::set<std::string> over_;  // the kinds that have fired and are over at least once
  std::vector<Window> blocked_;
  std::vector<Window> networkFaulted_;
  std::vector<std::string> problems_;
  std::atomic<bool> stopping_{false};
  std::mutex sleepMutex_;
  std::condition_variable wake_;
  std::thread network_, file_;
};

}  // namespace corva::test
