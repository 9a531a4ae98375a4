// The command line's run history: one writer for the whole program (a station's docks share it),
// and a row per run, begun when the run starts, filled as the engine reports what it learned
// (written again once the dock is identified and once its IMEI is known, so that a run killed in
// the middle names its dock) and completed with the outcome the exit status and the JSON result give. A history that cannot be
// kept is said once on standard error; it never changes an exit status or holds a run up.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/dock_report.h"
#include "firmware/firmware_file.h"

namespace corva::platform {
class PortDirectory;
}

namespace corva::cli {

struct Options;

// Says once, on standard error, that the history server's password came on the command line,
// where every user of this PC can read it in the list of processes, and where to keep it instead.
// Nothing for a file or for an address without a password.
void WarnOfPasswordOnCommandLine(const std::string& database);

class RunHistory {
 public:
  // `frontEnd`: "cli" or "station". Off with --no-history, and in a build without the history.
  RunHistory(const Options& options, const char* frontEnd);
  // Writes what is queued (a server gets its bounded turn).
  ~RunHistory();
  RunHistory(const RunHistory&) = delete;
  RunHistory& operator=(const RunHistory&) = delete;

  bool Enabled() const;

 private:
  friend class RunRow;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One run's row. Nothing is written when the history is off.
class RunRow {
 public:
  // Begins the row: `port` as far as known (empty: the run searches), the firmware file as it was
  // taken in (null: none; its checksum is of the bytes the run writes), the run's log file
  // (empty: none). `ports` must outlive the row.
  RunRow(RunHistory& history, const platform::PortDirectory& ports, const std::string& port,
         const FirmwareFacts* firmware, const std::string& logPath, bool identifyOnly);
  ~RunRow();
  RunRow(const RunRow&) = delete;
  RunRow& operator=(const RunRow&) = delete;

  void Dock(const DockReport& report);
  void Imei(const std::string& imei);
  void ImageWritten(int32_t romType, const DockReport& report);
  // The outcome as printed: its message number (0: none), its text and the exit status.
  void End(int messageId, const std::string& text, int exitStatus);

  // Looks, from now on and on a thread of its own, for an earlier run of this PC that left its
  // dock while writing it; what "CorvaDock not found" then adds (empty when there is none, the
  // history is off, or the look-up has not answered within a second or two).
  void LookForInterruptedRun();
  std::string InterruptedRunHint() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corva::cli
