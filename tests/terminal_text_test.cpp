// What a terminal or a log file is given of a text from outside: control characters and bytes
// that are not UTF-8 as \xNN, Korean and other text as it is; and the columns a text takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "strings/terminal_text.h"

namespace corva {
namespace {

struct EscapeCase {
  const char* what;
  std::string text;
  std::string inLine;    // LineEnds::Escape
  std::string asLines;   // LineEnds::Keep
};

TEST(TerminalText, ControlCharactersAndBytesThatAreNotUtf8AreEscaped) {
  const std::vector<EscapeCase> cases = {
      {"plain ASCII", "S6LA CRV_PLUS V1.0.20", "S6LA CRV_PLUS V1.0.20", "S6LA CRV_PLUS V1.0.20"},
      {"Hangul", "펌웨어 업그레이드", "펌웨어 업그레이드", "펌웨어 업그레이드"},
      {"title and clear screen", "A\x1b]2;owned\x07\x1b[2J", "A\\x1b]2;owned\\x07\\x1b[2J", "A\\x1b]2;owned\\x07\\x1b[2J"},
      {"NUL and the other C0 ends", std::string("a\0b\x1f", 4), "a\\x00b\\x1f", "a\\x00b\\x1f"},
      {"a line feed inside a value", "x\norder: forged", "x\\x0aorder: forged", "x\norder: forged"},
      {"line ends", "OK\r\n", "OK\\x0d\\x0a", "OK\r\n"},
      {"a carriage return alone", "100%\rdone", "100%\\x0ddone", "100%\\x0ddone"},
      {"tab", "a\tb", "a\\x09b", "a\tb"},
      {"DEL", "a\x7f", "a\\x7f", "a\\x7f"},
      {"C1 CSI as UTF-8", "\xc2\x9b" "2J", "\\xc2\\x9b2J", "\\xc2\\x9b2J"},
      {"C1 ends of the range", "\xc2\x80\xc2\x9f\xc2\xa0", "\\xc2\\x80\\xc2\\x9f\xc2\xa0", "\\xc2\\x80\\xc2\\x9f\xc2\xa0"},
      {"a lone C1 byte", "\x9b" "2J", "\\x9b2J", "\\x9b2J"},
      {"Latin-1 bytes", "caf\xe9", "caf\\xe9", "caf\\xe9"},
      {"a cut Hangul character", "\xed\x8e", "\\xed\\x8e", "\\xed\\x8e"},
      {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf"},
      {"an overlong in three bytes", "\xe0\x80\xaf", "\\xe0\\x80\\xaf", "\\xe0\\x80\\xaf"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\\xf4\\x90\\x80\\x80"},
      {"four bytes", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"a backslash stays", "C:\\x41", "C:\\x41", "C:\\x41"},
  };
  for (const EscapeCase& c : cases) {
    EXPECT_EQ(EscapeControls(c.text), c.inLine) << c.what;
    EXPECT_EQ(EscapeControls(c.text, LineEnds::Keep), c.asLines) << c.what;
  }
}

// What the run history stores: valid UTF-8 with the terminal's \xNN for each byte that is not
// UTF-8, and every character (controls too) as it is, for the views to escape as they show it.
TEST(TerminalText, ValidUtf8EscapesOnlyTheBytesThatAreNotUtf8) {
  struct Case {
    const char* what;
    std::string text;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {"plain ASCII", "356938035643809", "356938035643809"},
      {"Hangul", "펌웨어.cbz", "펌웨어.cbz"},
      {"controls stay", "A\x1b[2J\n\t", "A\x1b[2J\n\t"},
      {"C1 as UTF-8 stays", "\xc2\x9b", "\xc2\x9b"},
      {"Latin-1 bytes", "caf\xe9.cbz", "caf\\xe9.cbz"},
      {"a lone byte of a C1 control", "\x9b" "2J", "\\x9b2J"},
      {"a cut Hangul character at the end", "\xed\x8e", "\\xed\\x8e"},
      {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"four bytes", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"NUL", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValidUtf8(c.text), c.stored) << c.what;
    EXPECT_EQ(ValidUtf8(ValidUtf8(c.text)), ValidUtf8(c.text)) << "stored text stays as it is: " << c.what;
    EXPECT_EQ(EscapeControls(ValidUtf8(c.text)), EscapeControls(c.text)) << "the terminal shows the same: " << c.what;
  }
}

TEST(TerminalText, WidthCountsWideCharactersTwiceAndCutsOnlyBetweenCharacters) {
  struct WidthCase {
    std::string text;
    size_t width;
    size_t columns;
    std::string cut;
  };
  const std::vector<WidthCase> cases = {
      {"COM5", 4, 3, "COM"},
      {"한국어", 6, 5, "한국"},
      {"한국어", 6, 6, "한국어"},
      {"a한", 3, 2, "a"},
      {"ＡＢ", 4, 3, "Ａ"},                        // full-width forms
      {"e\xcc\x81x", 2, 1, "e\xcc\x81"},           // a combining accent stays with its letter
      {"\xed\x95\x9c\xed", 3, 2, "\xed\x95\x9c"},  // a stray byte is one column
      {"", 0, 4, ""},
  };
  for (const WidthCase& c : cases) {
    EXPECT_EQ(DisplayWidth(c.text), c.width) << c.text;
    EXPECT_EQ(std::string(CutToWidth(c.text, c.columns)), c.cut) << c.text;
  }
}

}  // namespace
}  // namespace corva
