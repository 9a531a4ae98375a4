// The command line's --json output: one JSON object per line, its keys in the order they were set.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace corva::cli {

using Json = nlohmann::ordered_json;

// A rate or a time as the lines have always written it, rounded to one decimal ("647.2", "0.0");
// null when it is not finite.
Json OneDecimal(double value);

// `object` on one line, without the line end. Bytes that are not valid UTF-8 (a dock's texts)
// become U+FFFD; control characters are escaped.
std::string JsonLine(const Json& object);

}  // namespace corva::cli
