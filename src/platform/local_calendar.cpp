/*
 * Converts through localtime_r into the caller's struct; false when the conversion fails.
 */
#include "platform/local_calendar.h"

namespace corva::platform {

bool LocalCalendar(int64_t secondsSinceEpoch, std::tm* out) {
  const std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
  return localtime_r(&t, out) != nullptr;
}

}  // namespace corva::platform
