#include "cli/json_line.h"

#include <charconv>
#include <cmath>

namespace corva::cli {

Json OneDecimal(double value) {
  if (!std::isfinite(value)) return nullptr;
  // The nearest double to the one-decimal text: nlohmann writes it back as that same text (the
  // shortest that reads back), up to 1e15, where it turns to an exponent.
  char text[400];
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
  double rounded = value;
  std::from_chars(text, written.ptr, rounded);
  return rounded;
}

std::string JsonLine(const Json& object) { return object.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace corva::cli
