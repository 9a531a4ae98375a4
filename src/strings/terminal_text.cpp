#include "strings/terminal_text.h"

#include <cstdint>
#include <cstdio>
#include <iterator>

namespace corva {

namespace {

bool Between(unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; }

// The length of the well-formed UTF-8 character at `at` (1 to 4) and its code point, or 0 when
// the bytes there are not one.
size_t DecodeAt(std::string_view t, size_t at, uint32_t* codePoint) {
  const auto byte = [&](size_t k) { return at + k < t.size() ? static_cast<unsigned char>(t[at + k]) : 0; };
  const unsigned char c = byte(0);
  if (c < 0x80) {
    *codePoint = c;
    return 1;
  }
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (Between(c, 0xC2, 0xDF)) {
    length = 2;
  } else if (Between(c, 0xE0, 0xEF)) {
    length = 3;
    if (c == 0xE0) low = 0xA0;   // no overlong form
    if (c == 0xED) high = 0x9F;  // no surrogate
  } else if (Between(c, 0xF0, 0xF4)) {
    length = 4;
    if (c == 0xF0) low = 0x90;   // no overlong form
    if (c == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (at + length > t.size() || !Between(byte(1), low, high)) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (!Between(byte(k), 0x80, 0xBF)) return 0;
  }
  uint32_t cp = c & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < length; ++k) cp = cp << 6 | (byte(k) & 0x3F);
  *codePoint = cp;
  return length;
}

void AppendEscaped(std::string* out, std::string_view bytes) {
  for (const char b : bytes) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(b));
    *out += escaped;
  }
}

struct Range {
  uint32_t first, last;
};

bool InRanges(uint32_t cp, const Range* ranges, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (cp >= ranges[i].first && cp <= ranges[i].last) return true;
  }
  return false;
}

// East Asian wide and full-width characters.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x2E80, 0x303E},   {0x3041, 0x33FF},
    {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},
    {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Characters drawn on the one before them: combining marks, the vowels and final consonants of
// Hangul written as letters, joiners and variation selectors.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x1160, 0x11FF}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
    {0x20D0, 0x20FF}, {0xD7B0, 0xD7FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
};

size_t Width(uint32_t cp) {
  if (InRanges(cp, kZeroWidth, std::size(kZeroWidth))) return 0;
  return InRanges(cp, kWide, std::size(kWide)) ? 2 : 1;
}

}  // namespace

std::string EscapeControls(std::string_view text, LineEnds lineEnds) {
  std::string out;
  out.reserve(text.size());
  const bool keep = lineEnds == LineEnds::Keep;
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    const size_t length = DecodeAt(text, i, &cp);
    const std::string_view character = text.substr(i, length == 0 ? 1 : length);
    bool plain = length != 0 && cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp <= 0x9F);
    if (keep && (cp == '\n' || cp == '\t' || (cp == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))) {
      plain = true;
    }
    if (plain) {
      out += character;
    } else {
      AppendEscaped(&out, character);
    }
    i += character.size();
  }
  return out;
}

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    const size_t length = DecodeAt(text, i, &cp);
    if (length == 0) {
      AppendEscaped(&out, text.substr(i, 1));
      ++i;
    } else {
      out += text.substr(i, length);
      i += length;
    }
  }
  return out;
}

size_t DisplayWidth(std::string_view text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    const size_t length = DecodeAt(text, i, &cp);
    width += length == 0 ? 1 : Width(cp);
    i += length == 0 ? 1 : length;
  }
  return width;
}

std::string_view CutToWidth(std::string_view text, size_t columns) {
  size_t width = 0;
  size_t i = 0;
  while (i < text.size()) {
    uint32_t cp = 0;
    const size_t length = DecodeAt(text, i, &cp);
    const size_t step = length == 0 ? 1 : length;
    const size_t w = length == 0 ? 1 : Width(cp);
    if (width + w > columns) break;
    width += w;
    i += step;
  }
  // A combining mark right after the last character kept (0 columns) is kept with it.
  return text.substr(0, i);
}

}  // namespace corva
