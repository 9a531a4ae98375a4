// The figures of one upgrade run, read from the log file the command-line front writes
// (--log): when the run started and ended, when each download began (the setup request) and
// ended (the accepted finish response), and every frame that went over the line.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corva::bench {

struct LogFigures {
  std::optional<double> startAt;   // "Start Btn press", seconds on the log's clock
  std::optional<double> resultAt;  // the line that posts the result (WM_USER_END)
  int transfers = 0;               // downloads from a setup request to an accepted finish response
  double transferSeconds = 0;      // their durations, summed
  std::vector<std::pair<double, double>> transferSpans;  // each download, from and to
  bool transferOpen = false;       // a setup request without its finish response
  uint64_t txFrames = 0;           // request frames written, resends included
  uint64_t rxFrames = 0;           // response frames received
  uint64_t txBytes = 0;            // their bytes on the line: Body + 20 each
  uint64_t rxBytes = 0;
  uint64_t resends = 0;            // a request written again for the same command and segment

  uint64_t lineBytes() const { return txBytes + rxBytes; }
  // The seconds the frames keep a line of `baud` busy, 10 bits a byte.
  double LineSeconds(int baud) const;
  // (line time + the device's flash time) / measured transfer time; 0 without a transfer.
  double Efficiency(int baud, double flashSeconds = 0) const;
};

// Seconds of a log time stamp "[YYYY/MM/DD hh:mm:ss.mmm]" at the start of `line`.
std::optional<double> TimeStampSeconds(const std::string& line);

LogFigures ReadLogFigures(std::istream& log);

}  // namespace corva::bench
