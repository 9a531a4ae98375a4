// One upgrade run from the command line: the engine on its thread, the terminal's loop on the
// main thread, the output, and the exit status.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/connection_profile.h"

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
  bool json = false;      // one JSON object per line on standard output
  bool identify = false;  // identify the dock (and check FIRMWARE when given); write nothing
  bool all = false;       // station mode: every dock on the converter's ports at once
  bool watch = false;     // station mode that goes on with every dock plugged in later
  std::string logDir;     // station mode: one log file per dock in this folder
  bool describedTiming = false;  // the described connection profile instead of the fast one
  std::string firmwareDir;       // station mode and --identify: each dock takes the package here that fits it
  std::vector<std::string> trustedKeys;  // --trusted-key: minisign public keys trusted for this run
  bool requireSignature = false;         // --require-signature: never an unsigned file, keys or not
  // The run history: the database (--history-db; else CORVADOCK_HISTORY_DB, else the setting),
  // off for this run with --no-history, and who and where as the rows say.
  std::optional<std::string> historyDb;
  bool noHistory = false;
  std::string station;       // empty: this PC's name
  std::string operatorName;  // empty: the user the program runs as
};

// The connection profile of a run from the command line: the fast one unless --described-timing.
inline ConnectionProfile CommandLineProfile(const Options& options) {
  return options.describedTiming ? ConnectionProfile::Described : ConnectionProfile::Fast;
}

// Runs the upgrade and returns the process's exit status.
int RunUpgrade(const Options& options);

}  // namespace corva::cli
