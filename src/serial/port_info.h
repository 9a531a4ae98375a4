#pragma once

#include <cstdint>
#include <string>

namespace corva {

// One candidate port of the port search.
struct port_info_s {
  uint8_t found = 0;  // a device of the right hardware answered here
  std::string port_name;
  int32_t baud_rate = 0;  // the rate it answered at
};

}  // namespace corva
