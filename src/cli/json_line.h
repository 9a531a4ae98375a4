// One JSON object on one line, built field by field, for the command line's --json output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corva::cli {

class JsonLine {
 public:
  JsonLine& Add(std::string_view key, std::string_view value);
  JsonLine& Add(std::string_view key, const char* value) { return Add(key, std::string_view(value)); }
  JsonLine& Add(std::string_view key, const std::string& value) { return Add(key, std::string_view(value)); }
  JsonLine& Add(std::string_view key, int64_t value);
  JsonLine& Add(std::string_view key, int value) { return Add(key, static_cast<int64_t>(value)); }
  JsonLine& Add(std::string_view key, uint64_t value) { return Add(key, static_cast<int64_t>(value)); }
  JsonLine& Add(std::string_view key, uint32_t value) { return Add(key, static_cast<int64_t>(value)); }
  JsonLine& Add(std::string_view key, double value);
  JsonLine& Add(std::string_view key, bool value);
  JsonLine& AddNull(std::string_view key);
  // A value already in JSON form (an object or an array).
  JsonLine& AddRaw(std::string_view key, std::string_view json);

  // The object, "{...}", without a line end.
  std::string str() const { return "{" + body_ + "}"; }

  // A string in JSON form, quotes included; bytes that are not valid UTF-8 become U+FFFD.
  static std::string Quote(std::string_view text);

 private:
  void Key(std::string_view key);
  std::string body_;
};

}  // namespace corva::cli
