#include "ui_common/progress_figures.h"

#include <cstdio>

namespace corva {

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

std::string RateAndTimeLeft(double sentBytes, double seconds, double bytesLeft) {
  if (seconds <= 0.05 || sentBytes <= 0) return {};
  const double rate = sentBytes / seconds;
  char text[96];
  std::snprintf(text, sizeof text, "%.0f kbit/s, %s left", rate * 8 / 1000,
                FormatDuration(bytesLeft > 0 ? bytesLeft / rate : 0).c_str());
  return text;
}

}  // namespace corva
