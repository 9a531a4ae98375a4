// One upgrade run from the command line: the engine on its thread, the terminal's loop on the
// main thread, the output, and the exit status.
#pragma once

#include <string>

namespace corva::cli {

struct Options {
  std::string firmware;
  std::string port;      // fixed port (the search is skipped)
  int baud = 115200;     // with a fixed port
  std::string portDir;   // ports of a port folder instead of the system's
  bool forceBoot = false;
  bool forceStack = false;
  bool forceBtWifi = false;
  int answer = 0;        // IDYES / IDNO for every question; 0 asks on the terminal
  std::string logFile;
  bool verbose = false;
};

// Runs the upgrade and returns the process's exit status.
int RunUpgrade(const Options& options);

}  // namespace corva::cli
