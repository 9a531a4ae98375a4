// Reading the device's and the images' texts as pointer and length. The texts were NUL-terminated
// strings where they came from; here a NUL ends a text and so does its last byte, and a character
// past the end reads as NUL. Nothing here ever reads outside the text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace corva::text {

// The text up to its first NUL.
inline std::string_view Cut(std::string_view text) {
  const size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

// The first place of `needle` in `haystack` (memmem), or nullptr.
inline const void* FindBytes(const void* haystack, size_t size, const void* needle, size_t length) {
  const auto* h = static_cast<const uint8_t*>(haystack);
  const auto* n = static_cast<const uint8_t*>(needle);
  const auto* hit = std::search(h, h + size, n, n + length);
  return hit == h + size && length > 0 ? nullptr : hit;
}

// The character at `i`, or NUL past the end.
inline char At(std::string_view text, size_t i) { return i < text.size() ? text[i] : '\0'; }

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

inline bool StartsWith(std::string_view text, size_t at, std::string_view token) {
  return at <= text.size() && text.substr(at).substr(0, token.size()) == token;
}

// Copies at most `capacity - 1` characters into `out` and terminates it (the records' text
// fields keep at most 255 characters).
template <size_t N>
void Store(char (&out)[N], std::string_view text) {
  const size_t n = std::min(text.size(), N - 1);
  if (n != 0) std::memcpy(out, text.data(), n);  // an empty view may have no data at all
  std::memset(out + n, 0, N - n);
}

// The three-letter month names; index 0 is a placeholder, so January is 1.
constexpr std::string_view kMonths[13] = {"KKK", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A digit's value as the device's code takes it: its code minus '0', whatever the character.
inline uint32_t Digit(char c) { return static_cast<uint32_t>(static_cast<unsigned char>(c)) - '0'; }

}  // namespace corva::text

namespace corva::text {

// The dotted-number loop shared by the version parsers. From `from` on it examines at most
// `limit` characters and stops at NUL or where `isEnd` says. A digit starts a part (the field
// becomes its value) or extends it (field × 10 + digit, wrapping as 32-bit); '.' moves to the next
// part, and the dot that would open a part beyond `parts` ends the read with false; with
// `dotIsBad` a dot is just a bad character. Any other character goes to `onBad` and is skipped.
// A part that receives no digit keeps its previous value.
template <typename IsEnd, typename OnBad>
bool ReadNumbers(std::string_view text, size_t from, size_t limit, int parts, bool dotIsBad, int32_t* const* fields,
                 IsEnd isEnd, OnBad onBad) {
  int part = 0;
  bool started = false;
  for (size_t k = 0; k < limit; ++k) {
    const char c = At(text, from + k);
    if (c == '\0' || isEnd(c)) break;
    if (IsDigit(c)) {
      const uint32_t digit = static_cast<uint32_t>(c - '0');
      const uint32_t value = started ? static_cast<uint32_t>(*fields[part]) * 10u + digit : digit;
      *fields[part] = static_cast<int32_t>(value);
      started = true;
    } else if (c == '.' && !dotIsBad) {
      if (part + 1 >= parts) return false;
      ++part;
      started = false;
    } else {
      onBad();
    }
  }
  return true;
}

}  // namespace corva::text
