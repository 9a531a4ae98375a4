#include "cli/progress_display.h"

#include <algorithm>

#include "ui_common/progress_figures.h"

namespace corva::cli {

namespace {
constexpr uint64_t kSegment = 65536;
constexpr int kBarWidth = 28;
}  // namespace

std::string ProgressDisplay::FormatBytes(uint64_t bytes) { return corva::FormatBytes(bytes); }

std::string ProgressDisplay::FormatDuration(double seconds) { return corva::FormatDuration(seconds); }

void ProgressDisplay::BeginImage(const std::string& kind, int index, int total, uint64_t bytes, uint32_t segments) {
  Break();
  kind_ = kind;
  index_ = index;
  total_ = total;
  bytes_ = bytes;
  segments_ = segments;
  lastDecile_ = -1;
  started_ = false;
  Update(0);
}

void ProgressDisplay::Update(uint32_t segments) {
  if (segments_ == 0) return;
  if (segments > 0 && !started_) {
    // The rate counts from the first written segment, not from the setup exchange.
    start_ = Clock::now();
    started_ = true;
  }
  if (terminal_) {
    std::fprintf(out_, "\r%s\x1b[K", Line(segments).c_str());
    std::fflush(out_);
    drawn_ = true;
    return;
  }
  const int decile = static_cast<int>(uint64_t{segments} * 10 / segments_);
  if (decile == lastDecile_) return;
  lastDecile_ = decile;
  std::fprintf(out_, "%s\n", Line(segments).c_str());
  std::fflush(out_);
}

void ProgressDisplay::Break() {
  if (drawn_) {
    std::fputc('\n', out_);
    std::fflush(out_);
  }
  drawn_ = false;
}

std::string ProgressDisplay::Line(uint32_t segments) const {
  const uint64_t done = std::min<uint64_t>(uint64_t{segments} * kSegment, bytes_);
  const int percent = static_cast<int>(uint64_t{segments} * 100 / segments_);
  std::string line = "image " + std::to_string(index_) + " of " + std::to_string(total_) + " (" + kind_ + ") ";
  if (terminal_) {
    const int filled = percent * kBarWidth / 100;
    line += "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(kBarWidth - filled), '.') + "] ";
  }
  char text[160];
  std::snprintf(text, sizeof text, "%3d%% %s / %s", percent, FormatBytes(done).c_str(), FormatBytes(bytes_).c_str());
  line += text;
  if (started_ && segments > 0) {
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    // Bytes written since the clock started: the first segment is the one that started it.
    const double sent = static_cast<double>(std::min<uint64_t>(uint64_t{segments - 1} * kSegment, bytes_));
    if (const std::string figures = RateAndTimeLeft(sent, seconds, static_cast<double>(bytes_ - done)); !figures.empty())
      line += ", " + figures;
  }
  return line;
}

}  // namespace corva::cli
