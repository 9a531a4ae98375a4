// The local calendar fields of an instant given in whole seconds since 1970 (negative before):
// the system's time zone rules, for any instant the clock can hold.
#pragma once

#include <cstdint>
#include <ctime>

namespace corva::platform {

bool LocalCalendar(int64_t secondsSinceEpoch, std::tm* out);

}  // namespace corva::platform
