/*
 * Turns system time into local calendar fields and formats them as log stamps. Both clocks end in
 * ToLocalTime, which passes whole seconds to LocalCalendar and works out the milliseconds itself.
 * OffsetWallClock converts its base to a time point once, so Now needs just one addition and
 * carries over midnight or a month's end come from the conversion.
 */
#include "platform/wall_clock.h"

#include <cstdio>
#include <ctime>

#include "platform/local_calendar.h"

namespace corva::platform {

LocalTime ToLocalTime(std::chrono::system_clock::time_point when) {
  const auto sinceEpoch = when.time_since_epoch();
  // Rounded down, so a time before 1970 keeps its milliseconds in 0 to 999 and its own second.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
  // One millisecond before 1970 is floored to second -1, which leaves 999 here.
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds);
  std::tm tm{};
  LocalCalendar(seconds.count(), &tm);
  LocalTime out;
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  out.millisecond = static_cast<int>(millis.count());
  return out;
}

LocalTime SystemWallClock::Now() const { return ToLocalTime(std::chrono::system_clock::now()); }

OffsetWallClock::OffsetWallClock(LocalTime base, std::function<std::chrono::milliseconds()> elapsed)
    : elapsed_(std::move(elapsed)) {
  std::tm tm{};
  tm.tm_year = base.year - 1900;
  tm.tm_mon = base.month - 1;
  tm.tm_mday = base.day;
  tm.tm_hour = base.hour;
  tm.tm_min = base.minute;
  tm.tm_sec = base.second;
  // Minus one lets mktime decide from the time zone's rules whether daylight saving applies.
  tm.tm_isdst = -1;
  base_ = std::chrono::system_clock::from_time_t(std::mktime(&tm)) +
          std::chrono::milliseconds(base.millisecond);
}

LocalTime OffsetWallClock::Now() const { return ToLocalTime(base_ + elapsed_()); }

std::string FormatTimeStamp(const LocalTime& t) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "[%04d/%02d/%02d %02d:%02d:%02d.%03ld]", t.year, t.month, t.day, t.hour,
                t.minute, t.second, static_cast<long>(t.millisecond));
  return stamp;
}

}  // namespace corva::platform
