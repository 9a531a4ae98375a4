// The C runtime's localtime refuses instants before 1970; the system's own conversion from
// file time (100 ns steps since 1601) to the local calendar takes them all.
#include "platform/local_calendar.h"

#include <windows.h>

namespace corva::platform {

bool LocalCalendar(int64_t secondsSinceEpoch, std::tm* out) {
  constexpr int64_t kEpochIn1601Seconds = 11644473600LL;
  const int64_t ticks = (secondsSinceEpoch + kEpochIn1601Seconds) * 10000000LL;
  if (ticks < 0) return false;
  FILETIME fileTime;
  fileTime.dwLowDateTime = static_cast<DWORD>(ticks);
  fileTime.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  SYSTEMTIME utc, local;
  if (!FileTimeToSystemTime(&fileTime, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return false;
  *out = std::tm{};
  out->tm_year = local.wYear - 1900;
  out->tm_mon = local.wMonth - 1;
  out->tm_mday = local.wDay;
  out->tm_hour = local.wHour;
  out->tm_min = local.wMinute;
  out->tm_sec = local.wSecond;
  out->tm_wday = local.wDayOfWeek;
  return true;
}

}  // namespace corva::platform
