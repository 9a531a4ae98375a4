#include "ui_common/progress_figures.h"

#include <algorithm>
#include <cstdio>

namespace corva {

namespace {
constexpr uint64_t kSegment = 65536;
}  // namespace

int PercentShown(int64_t value, int64_t minimum, int64_t maximum) {
  if (maximum <= minimum) return 0;
  const int64_t done = std::clamp(value, minimum, maximum) - minimum;
  return static_cast<int>(done * 100 / (maximum - minimum));
}

std::string FormatBytes(uint64_t bytes) {
  char text[32];
  if (bytes >= 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  } else if (bytes >= 1024) {
    std::snprintf(text, sizeof text, "%.0f KiB", static_cast<double>(bytes) / 1024.0);
  } else {
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  }
  return text;
}

std::string FormatDuration(double seconds) {
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

std::string FormatRate(double bytesPerSecond) {
  char text[48];
  std::snprintf(text, sizeof text, "%.0f kbit/s", bytesPerSecond * 8 / 1000);
  return text;
}

std::string RateAndTimeLeft(double sentBytes, double seconds, double bytesLeft) {
  if (seconds <= 0 || sentBytes <= 0) return {};
  return RateAndTimeLeft(std::optional<double>(sentBytes / seconds), bytesLeft);
}

std::string RateAndTimeLeft(std::optional<double> bytesPerSecond, double bytesLeft) {
  if (!bytesPerSecond || *bytesPerSecond <= 0) return {};
  return FormatRate(*bytesPerSecond) + ", " + FormatDuration(bytesLeft > 0 ? bytesLeft / *bytesPerSecond : 0) + " left";
}

uint64_t SegmentBytes(uint64_t imageBytes, uint32_t segments) {
  return std::min<uint64_t>(uint64_t{segments} * kSegment, imageBytes);
}

std::optional<double> MeasuredRate(uint64_t imageBytes, uint32_t firstSegments, uint32_t segments, double seconds) {
  if (segments <= firstSegments || seconds <= 0) return std::nullopt;
  const uint64_t sent = SegmentBytes(imageBytes, segments) - SegmentBytes(imageBytes, firstSegments);
  if (sent == 0) return std::nullopt;
  return static_cast<double>(sent) / seconds;
}

void DownloadRate::Begin(uint64_t imageBytes) {
  *this = DownloadRate{};
  imageBytes_ = imageBytes;
}

void DownloadRate::BeginWithoutSize(uint32_t segments) {
  *this = DownloadRate{};
  imageBytes_ = uint64_t{segments} * kSegment;
  sizeKnown_ = false;
  segmentCount_ = segments;
}

void DownloadRate::Written(uint32_t segments, Clock::time_point when) {
  const uint32_t before = segments_;
  segments_ = segments;
  if (segments == 0) return;
  if (!firstSegments_) {
    firstSegments_ = segments;
    first_ = when;
    return;
  }
  if (segments <= before) return;  // nothing written since the last report: no new measure
  // Of an image of unknown size, the last segment's bytes are not known: not measured.
  if (!sizeKnown_ && segments >= segmentCount_) return;
  const double seconds = std::chrono::duration<double>(when - first_).count();
  if (const auto rate = MeasuredRate(imageBytes_, *firstSegments_, segments, seconds)) rate_ = rate;
}

std::string DownloadRate::Figures() const { return RateAndTimeLeft(rate_, static_cast<double>(bytesLeft())); }

}  // namespace corva
