/*
 * Turns a log into transfer totals in one forward pass. A line without a leading time stamp is
 * dropped; the others may mark the run's start or result, and may hold one frame, which adds to
 * the counts and moves the open-transfer state. That state, the moment the transfer opened and the
 * last request are carried from line to line, so the lines must come in log order.
 */
#include "bench/log_figures.h"

#include <chrono>
#include <cstdio>

namespace corva::bench {

namespace {

constexpr uint64_t kFrameOverhead = 20;  // header, ETX
constexpr int kBitsPerByte = 10;         // start, eight data bits, stop

struct FrameLine {
  bool sent = false;  // "T:" (a request written) or "R:" (a response received)
  char cmd = 0;
  unsigned code = 0;
  unsigned seg = 0;
  uint64_t body = 0;
};

// "[...]T: cmd['W'/'b0],Seg=3,Body=37197,R_Body=65536,crc[0x...]" and its "R:" twin.
std::optional<FrameLine> ParseFrameLine(const std::string& line) {
  const size_t close = line.find(']');
  // The shortest tail let through is "]T: ", four characters from the bracket on, so the index
  // reads below stay inside the string.
  if (close == std::string::npos || line.size() < close + 4) return std::nullopt;
  FrameLine f;
  const char kind = line[close + 1];
  if ((kind != 'T' && kind != 'R') || line[close + 2] != ':' || line[close + 3] != ' ') return std::nullopt;
  f.sent = kind == 'T';
  unsigned long long body = 0;
  unsigned long long raw = 0;
  // All five conversions are required, so a line cut off before R_Body is no frame, though that
  // value itself is not kept.
  if (std::sscanf(line.c_str() + close + 4, "cmd['%c'/'%x],Seg=%u,Body=%llu,R_Body=%llu", &f.cmd, &f.code, &f.seg,
                  &body, &raw) != 5) {
    return std::nullopt;
  }
  f.body = body;
  return f;
}

}  // namespace

double LogFigures::LineSeconds(int baud) const {
  // At 460800 baud the line carries 46080 bytes a second, so 92160 bytes take 2 s.
  return baud > 0 ? static_cast<double>(lineBytes()) * kBitsPerByte / baud : 0;
}

double LogFigures::Efficiency(int baud, double flashSeconds) const {
  if (transfers == 0 || transferSeconds <= 0) return 0;
  return (LineSeconds(baud) + flashSeconds) / transferSeconds;
}

std::optional<double> TimeStampSeconds(const std::string& line) {
  int year, month, day, hour, minute, second, milli;
  char end;
  if (std::sscanf(line.c_str(), "[%4d/%2d/%2d %2d:%2d:%2d.%3d%c", &year, &month, &day, &hour, &minute, &second,
                  &milli, &end) != 8 ||
      end != ']') {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok()) return std::nullopt;
  const auto days = std::chrono::sys_days{date}.time_since_epoch().count();
  // Counting from the epoch day keeps differences between stamps right across midnight.
  return static_cast<double>(days) * 86400 + hour * 3600 + minute * 60 + second + milli / 1000.0;
}

LogFigures ReadLogFigures(std::istream& log) {
  LogFigures figures;
  double openedAt = 0;
  std::optional<FrameLine> lastSent;
  std::string line;
  while (std::getline(log, line)) {
    const auto at = TimeStampSeconds(line);
    if (!at) continue;  // the rest of a line whose text held a line end
    // The first start is kept, while a later result line replaces an earlier one.
    if (!figures.startAt && line.find("Start Btn press") != std::string::npos) figures.startAt = at;
    if (line.find("WM_USER_END") != std::string::npos) figures.resultAt = at;

    const auto frame = ParseFrameLine(line);
    if (!frame) continue;
    if (frame->sent) {
      ++figures.txFrames;
      figures.txBytes += frame->body + kFrameOverhead;
      if (lastSent && lastSent->cmd == frame->cmd && lastSent->seg == frame->seg) ++figures.resends;
      lastSent = frame;
      // A repeated setup while a transfer is open leaves openedAt alone, so the time spent on
      // retries counts as transfer time.
      if (frame->cmd == 'S' && !figures.transferOpen) {
        figures.transferOpen = true;
        openedAt = *at;
      }
    } else {
      ++figures.rxFrames;
      figures.rxBytes += frame->body + kFrameOverhead;
      constexpr unsigned kResultOk = 0xC0;
      if (frame->cmd == 'f' && frame->code == kResultOk && figures.transferOpen) {
        figures.transferOpen = false;
        ++figures.transfers;
        figures.transferSeconds += *at - openedAt;
        figures.transferSpans.emplace_back(openedAt, *at);
        lastSent.reset();  // the next setup starts a new download, it resends nothing
      }
    }
  }
  return figures;
}

}  // namespace corva::bench
