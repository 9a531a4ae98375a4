// The command line's JSON line writer (texts from a dock, numbers, key order) and the strict
// reader the tests read those lines back with.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

#include "cli/json_line.h"
#include "support/json_value.h"

namespace corva {
namespace {

using cli::Json;
using cli::JsonLine;
using cli::OneDecimal;

// Wraps a value under the single key "v", so each expected line is {"v":...} around the value's
// own text.
std::string Line(const Json& value) { return JsonLine({{"v", value}}); }

struct TextCase {
  const char* name;
  // A std::string and not a char pointer, so that the case with a NUL inside keeps its full length
  // of 3.
  std::string text;
  std::string json;  // the value as written
};

// Compares the exact text and then reads it back with the strict reader. Bytes that aren't UTF-8
// come out as U+FFFD (EF BF BD). A cut but well-begun sequence gives one: E2 82 before "A" is
// replaced as a whole. Bytes that can't belong together are replaced singly: C0 AF gives two, and
// ED A0 80 gives three, as A0 may not follow ED.
TEST(JsonLineWriter, TextsComeOutAsValidJsonOnOneLine) {
  // Some literals are split before "A" because a hex escape takes in every hex digit that follows
  // it.
  const std::vector<TextCase> cases = {
      {"plain", "Upgrade has been completed!", "\"Upgrade has been completed!\""},
      {"Hangul stays UTF-8", "\xED\x8E\x8C\xEC\x9B\xA8\xEC\x96\xB4", "\"\xED\x8E\x8C\xEC\x9B\xA8\xEC\x96\xB4\""},
      {"four-byte sequence", "\xF0\x9F\x93\xA1", "\"\xF0\x9F\x93\xA1\""},
      {"a stray byte", "S6R\xFFMERIDOX", "\"S6R\xEF\xBF\xBDMERIDOX\""},
      {"a cut sequence at the end", "V3\xED\x95", "\"V3\xEF\xBF\xBD\""},
      {"a cut sequence before ASCII", "\xE2\x82" "A", "\"\xEF\xBF\xBD" "A\""},
      {"overlong slash", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"surrogate half", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"line ends and tab", "a\r\nb\tc", "\"a\\r\\nb\\tc\""},
      {"terminal escape", "\x1B[2J\x01", "\"\\u001b[2J\\u0001\""},
      {"NUL inside", std::string("a\0b", 3), "\"a\\u0000b\""},
      {"backspace and form feed", "\b\f", "\"\\b\\f\""},
      {"quote and backslash", "say \"C:\\dock\"", "\"say \\\"C:\\\\dock\\\"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = Line(c.text);
    EXPECT_EQ(line, "{\"v\":" + c.json + "}");
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const auto back = test::ParseJson(line);
    ASSERT_TRUE(back.has_value()) << line;
    EXPECT_EQ((*back)["v"].kind, test::JsonValue::Kind::String);
  }
}

struct NumberCase {
  double value;
  const char* json;
};

TEST(JsonLineWriter, RatesAndTimesHaveOneDecimalAndNonFiniteIsNull) {
  const std::vector<NumberCase> cases = {
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {0.0, "0.0"},
      {2.0, "2.0"},
      {81014.4871, "81014.5"},
      {647.25, "647.2"},  // exactly half: to even, as printf
      {0.35, "0.3"},      // just below half in binary
      {0.05, "0.1"},      // just above half in binary
      {-0.04, "-0.0"},
      {1234567890123.96, "1234567890124.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Line(OneDecimal(c.value)), std::string("{\"v\":") + c.json + "}");
  }
}

// The lines wrote rates and times with printf's "%.1f" before; below 1e15 every value still
// comes out as the same text.
TEST(JsonLineWriter, OneDecimalIsPrintfsTextBelowTenToTheFifteen) {
  // The fixed seed repeats the same values on each run, so a reported difference can be
  // reproduced.
  std::mt19937_64 random(20261215);
  std::vector<double> values;
  // Steps of 0.05 from 0 to 999.95, where rounding to one decimal is most delicate: exact halves
  // such as 0.25, and values such as 0.35 that lie just beside one in binary.
  for (int k = 0; k < 20000; ++k) values.push_back(k / 20.0);  // every tenth and every half tenth
  // Each range starts at 0 but is ten times wider than the last, so about nine tenths of its draws
  // are larger than any before; this covers the magnitudes evenly.
  for (double scale = 1e-3; scale < 1e15; scale *= 10) {
    std::uniform_real_distribution<double> in(0, scale);
    for (int k = 0; k < 20000; ++k) values.push_back(in(random));
  }
  int differ = 0;
  for (double v : values) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", v);
    // `differ` grows only when the texts differ, since && skips the increment otherwise. The first
    // five differences are printed, and the rest are only counted for the check after the loop.
    if (Line(OneDecimal(v)) != std::string("{\"v\":") + text + "}" && ++differ <= 5) {
      ADD_FAILURE() << text << " came out as " << Line(OneDecimal(v));
    }
  }
  EXPECT_EQ(differ, 0);
}

TEST(JsonLineWriter, KeysKeepTheirOrderAndNumbersTheirForm) {
  // The keys are deliberately not in alphabetical order, so a writer that sorted them would fail.
  Json line = {{"type", "progress"}, {"port", "/dev/ttyUSB0"}, {"image", 1}};
  // This is 2^32, one more than 32 bits hold; a narrowed value would come out as 0.
  line["total"] = uint64_t{4294967296};
  line["id"] = nullptr;
  line["delta"] = int64_t{-3};
  line["done"] = true;
  // The inner braces make one object of two pairs, so the array has a single element.
  line["plan"] = Json::array({{{"kind", "stack"}, {"action", "write"}}});
  // An empty array must be written as [], not as null.
  line["entries"] = Json::array();
  EXPECT_EQ(JsonLine(line),
            "{\"type\":\"progress\",\"port\":\"/dev/ttyUSB0\",\"image\":1,\"total\":4294967296,\"id\":null,"
            "\"delta\":-3,\"done\":true,\"plan\":[{\"kind\":\"stack\",\"action\":\"write\"}],\"entries\":[]}");
}

struct ParseCase {
  const char* name;
  std::string text;
  bool valid;
};

// The writer's tests rely on this reader, so it has to refuse what a lenient one lets pass. A
// repeated key is refused within one object at any depth but allowed in two separate objects, and
// white space, though nothing else, may surround the value.
TEST(StrictJsonReader, TakesExactlyOneValidValue) {
  const std::vector<ParseCase> cases = {
      {"object", R"({"a":1,"b":[true,null,"x"],"c":{"d":-1.5e3}})", true},
      {"spaces around", " \t{\"a\":\"\\u00e9\\ud55c\"}\r\n", true},
      {"one key in two objects", R"({"a":{"k":1},"b":{"k":2}})", true},
      {"two objects", R"({"a":1}{"b":2})", false},
      {"text after", R"({"a":1} x)", false},
      {"a key twice", R"({"a":1,"a":2})", false},
      {"a key twice inside", R"({"o":{"k":1,"k":1}})", false},
      {"trailing comma", R"({"a":1,})", false},
      {"single quotes", R"({'a':1})", false},
      {"leading zero", R"({"a":01})", false},
      {"bare fraction", R"({"a":.5})", false},
      {"bad escape", R"({"a":"\x"})", false},
      {"raw line end in a string", "{\"a\":\"x\ny\"}", false},
      {"NaN", R"({"a":NaN})", false},
      {"comment", "{\"a\":1} // note", false},
      {"not UTF-8", "{\"a\":\"\xFF\"}", false},
      {"unterminated", R"({"a":1)", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::ParseJson(c.text).has_value(), c.valid) << c.text;
  }
  // The table shows only that a text is accepted; this reads the values back out of its first
  // entry.
  const auto value = test::ParseJson(R"({"a":1,"b":[true,null,"x"],"c":{"d":-1.5e3}})");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ((*value)["a"].number, 1);
  EXPECT_TRUE((*value)["b"][0].boolean);
  EXPECT_TRUE((*value)["b"][1].IsNull());
  EXPECT_EQ((*value)["b"][2].string, "x");
  EXPECT_EQ((*value)["c"]["d"].number, -1500);
  // A missing key reads as null, just like the literal null in "b", so IsNull() alone can't tell
  // the two apart.
  EXPECT_TRUE((*value)["missing"].IsNull());
}

}  // namespace
}  // namespace corva
