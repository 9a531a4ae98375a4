// Runs a program and reports what it cost: wall time, CPU time of all its threads, peak memory.
#pragma once

#include <string>
#include <vector>

namespace corva::bench {

struct Cost {
  double wallSeconds = 0;
  double userSeconds = 0;
  double systemSeconds = 0;
  long maxRssKib = 0;  // peak resident set
  int status = -1;     // as waitpid gives it
};

// Runs `argv` (no shell) and waits for it. `pidFile`, when not empty, receives its process id
// as soon as it runs. False with `error` set when it could not be started.
bool RunMeasured(const std::vector<std::string>& argv, const std::string& pidFile, Cost* cost, std::string* error);

}  // namespace corva::bench
