// The history's chaos run: N station processes (corvadock-cli --all) at a time, each over M
// simulated docks of its own, all on one SQLite file and one PostgreSQL server reached through a
// fault proxy, while the faults of chaos_faults.h fire and stations are ended at random moments
// (SIGKILL, SIGTERM, a double Ctrl+C). When enough runs have been made the faults stop, `history
// sync` runs once, and the oracle reads both stores as a user does (`history --json`):
//   - every run has one row in the file and one on the server, equal field for field;
//   - no run has two rows (one per station process and port);
//   - every run of a process that ended by itself is finished, with its printed outcome, on both;
//   - a run that had identified its dock before its process was killed has a row, unless the file
//     was locked or its disk full while that process ran (a killed process keeps nothing in memory).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace corva::test {

struct ChaosPlan {
  int stations = 4;        // station processes at a time
  int docks = 8;           // simulated docks of each
  long long runs = 5000;   // stop starting stations once this many runs identified their dock
  uint32_t seed = 1;
  double killShare = 0.45;  // the share of station processes ended by a signal
  std::chrono::milliseconds killWithin{1500};  // a kill's moment, from the process's start
  std::chrono::milliseconds faultGap{3000};      // the mean pause between network faults
  std::chrono::milliseconds fileFaultGap{30000};  // between the file's (a lock, a full disk)
  std::chrono::milliseconds longestNetworkFault{5000};
  std::chrono::milliseconds lockHold{30000};
  std::chrono::milliseconds diskFull{10000};
  bool fullDisk = true;     // a tmpfs of its own for the file (root only)
  bool everyKindFirst = false;
  std::string work;         // a fresh folder for everything
  std::string serverUrl;    // the server (a schema of the run's own)
  std::string serverDir;    // tools/test-postgres.sh's folder, for restarts; empty: none
  std::string sourceDir;    // the source tree (tools/test-postgres.sh, tools/...)
  std::string binDir;       // corvadock-cli, corvadock-sim, corvadock-pack
};

struct ChaosFigures {
  long long processes = 0;
  std::map<std::string, long long> endings;  // "exit", "SIGKILL", "SIGTERM", "double Ctrl+C", ...
  long long runsIdentified = 0;              // "dock" lines printed
  long long rowsLocal = 0, rowsServer = 0;
  long long lostToKills = 0;                 // rows a kill took while the file was blocked
  double longestTail = 0;                    // seconds from a station's last result to its exit
  std::map<std::string, long long> faults;
  std::vector<std::string> failures;         // each shown (the oracle's: the first 3 of each kind)
  std::map<std::string, long long> failureKinds;  // the oracle's failures by kind
  std::string fullDisk;                      // how the full disk was made, or why not
  double seconds = 0;
};

ChaosFigures RunChaos(const ChaosPlan& plan, std::FILE* progress);

// The figures as the README shows them.
std::string DescribeChaos(const ChaosPlan& plan, const ChaosFigures& figures);

}  // namespace corva::test
