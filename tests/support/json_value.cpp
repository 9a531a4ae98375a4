/*
 * Parses text with nlohmann's parser, then copies the result into the plain JsonValue tree that
 * tests index. Repeated keys are caught by a callback during the parse, since the finished tree no
 * longer shows them.
 */
#include "support/json_value.h"

#include <nlohmann/json.hpp>
#include <set>

namespace corva::test {

namespace {

// Recurses through arrays and objects. Numbers all become double, so integers beyond 2^53 may lose
// their last digits.
JsonValue From(const nlohmann::json& j) {
  JsonValue v;
  switch (j.type()) {
    case nlohmann::json::value_t::boolean:
      v.kind = JsonValue::Kind::Bool;
      v.boolean = j.get<bool>();
      break;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      v.kind = JsonValue::Kind::Number;
      v.number = j.get<double>();
      break;
    case nlohmann::json::value_t::string:
      v.kind = JsonValue::Kind::String;
      v.string = j.get<std::string>();
      break;
    case nlohmann::json::value_t::array:
      v.kind = JsonValue::Kind::Array;
      for (const auto& item : j) v.array.push_back(From(item));
      break;
    case nlohmann::json::value_t::object:
      v.kind = JsonValue::Kind::Object;
      for (const auto& [key, item] : j.items()) v.object.emplace(key, From(item));
      break;
    // Null lands here and keeps the default Kind::Null.
    default:
      break;
  }
  return v;
}

}  // namespace

const JsonValue& JsonValue::operator[](const std::string& key) const {
  // Static, so the returned reference stays valid and lookups can be chained through absent keys.
  // An absent key looks like an explicit null; Has() tells them apart.
  static const JsonValue kMissing;
  const auto it = object.find(key);
  return it == object.end() ? kMissing : it->second;
}

std::optional<JsonValue> ParseJson(const std::string& text) {
  // nlohmann's parser is strict (RFC 8259, UTF-8, no comments, nothing after the value) but
  // keeps the last of a key given twice: each object's keys are checked here.
  std::vector<std::set<std::string>> keys;
  bool twice = false;
  const auto parsed = nlohmann::json::parse(
      text,
      [&](int, nlohmann::json::parse_event_t event, nlohmann::json& value) {
        // One key set per open object, innermost last: {"a":{"a":1},"a":2} is refused for the
        // second outer "a", not for the nested one.
        if (event == nlohmann::json::parse_event_t::object_start) keys.emplace_back();
        if (event == nlohmann::json::parse_event_t::object_end) keys.pop_back();
        if (event == nlohmann::json::parse_event_t::key && !keys.back().insert(value.get<std::string>()).second) {
          twice = true;
        }
        // Returning false would drop the value from the result.
        return true;
      },
      false);
  if (parsed.is_discarded() || twice) return std::nullopt;
  return From(parsed);
}

}  // namespace corva::test
