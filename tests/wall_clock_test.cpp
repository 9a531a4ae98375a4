// Local time for the log's time stamps and the finish request's dates.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/wall_clock.h"
#include "support/temp_dir.h"

namespace corva::platform {
namespace {

TEST(WallClock, LocalTimeSplitsAnyInstantIntoItsFields) {
  test::EnvScope utc("TZ", "UTC0");
  // The expected fields below are UTC, so the C library has to take up the TZ value set just above
  // before the first conversion.
  tzset();
  struct Case {
    const char* name;
    long long millisSinceEpoch;
    LocalTime expected;
  };
  // Instants before the epoch round down to the second, keeping milliseconds in 0..999:
  // -402251034352 is second -402251035 plus 648 ms, where truncation would give -352.
  const std::vector<Case> cases = {
      {"the epoch", 0, {1970, 1, 1, 0, 0, 0, 0}},
      {"a run's day", 1797327000123LL, {2026, 12, 15, 9, 30, 0, 123}},
      {"half a second before the epoch", -500, {1969, 12, 31, 23, 59, 59, 500}},
      {"long before it", -402251034352LL, {1957, 4, 3, 7, 36, 5, 648}},
  };
  for (const auto& c : cases) {
    const auto t = ToLocalTime(std::chrono::system_clock::time_point(std::chrono::milliseconds(c.millisSinceEpoch)));
    const LocalTime& e = c.expected;
    // Comparing the fields as one vector makes a failure print the whole date and time.
    EXPECT_EQ((std::vector<int>{t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond}),
              (std::vector<int>{e.year, e.month, e.day, e.hour, e.minute, e.second, e.millisecond}))
        << c.name;
  }
}

}  // namespace
}  // namespace corva::platform
