// A strict reader of one JSON text, for the tests of the command line's --json output: any
// syntax error, trailing text, bad escape, key given twice or byte that is not UTF-8 fails the
// parse.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corva::test {

struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::vector<JsonValue> array;
  std::map<std::string, JsonValue> object;

  bool Has(const std::string& key) const { return kind == Kind::Object && object.count(key) != 0; }
  const JsonValue& operator[](const std::string& key) const;
  const JsonValue& operator[](size_t index) const { return array.at(index); }
  bool IsNull() const { return kind == Kind::Null; }
};

// The value of `text`, or nothing when it is not exactly one valid JSON value.
std::optional<JsonValue> ParseJson(const std::string& text);

}  // namespace corva::test
