// Text from outside the program (a dock's replies, a package's entry names and image texts) on
// its way to a terminal or a log file: control characters and bytes that are not UTF-8 are
// shown as \xNN, so that no such text can move the cursor, retitle or clear the terminal, or
// start a line of its own; and the width such a text takes on a terminal, for tables.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corva {

enum class LineEnds {
  Escape,  // one value inside a line: every control character is escaped, line feeds too
  Keep,    // whole lines (a log entry): a line feed, with a carriage return before it, ends a
           // line and stays; so does a tab, the log's own layout
};

// `text` as a terminal or a log file may show it. Escaped as \xNN (two lower-case hex digits,
// one per byte): the C0 controls (but what `lineEnds` keeps), DEL, the C1 controls U+0080 to
// U+009F (each byte of their UTF-8 form), and every byte that is not part of a well-formed UTF-8
// character (overlong forms, surrogates and code points above U+10FFFF included). Everything else,
// Korean included, is left as it is.
std::string EscapeControls(std::string_view text, LineEnds lineEnds = LineEnds::Escape);

// `text` as valid UTF-8 for a store or a format that holds only UTF-8 (the run history, JSON):
// every byte that is not part of a well-formed UTF-8 character is written as \xNN, as
// EscapeControls writes it; everything else, control characters included, is left as it is.
std::string ValidUtf8(std::string_view text);

// The columns `text` takes on a terminal: a character of the East Asian wide and full-width
// ranges (Hangul, CJK, full-width forms) 2, a combining mark 0, any other character 1; a byte
// that is not UTF-8 counts as one column. Meant for escaped text.
size_t DisplayWidth(std::string_view text);

// The longest beginning of `text` that is whole characters and at most `columns` wide.
std::string_view CutToWidth(std::string_view text, size_t columns);

}  // namespace corva
