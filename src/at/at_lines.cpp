/*
 * Classifies one line from the device as a reply in the AT dialogue. ReadLine picks the tests that
 * fit the dialogue state, calls the small matchers above it and returns the outcome, with the text
 * or charger state filled in where the reply carries one. Nothing is kept between calls, so the
 * caller supplies state and context each time.
 */
#include "at/at_lines.h"

#include "firmware/rom_types.h"

namespace corva::at {

// substr clamps to the line's end, so a line shorter than the pattern compares unequal; an empty
// pattern matches every line.
bool BeginsWith(std::string_view line, std::string_view pattern) { return line.substr(0, pattern.size()) == pattern; }

namespace {

bool Contains(std::string_view line, std::string_view pattern) { return line.find(pattern) != std::string_view::npos; }

constexpr std::string_view kOk = "OK\r\n";
constexpr std::string_view kCmeUnknown = "+CME ERROR: Unknown command";  // 27 characters
constexpr std::string_view kHwVerTag = "+HWVER: ";
constexpr std::string_view kCbcdTag = "+CBCD: ";

std::string_view WithoutLineEnd(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

}  // namespace

bool IsBlankLine(std::string_view line) { return line == "\n" || line == "\r\n"; }

bool IsOk(std::string_view line) { return BeginsWith(line, kOk); }

bool IsRefusal(std::string_view line) { return BeginsWith(line, kCmeUnknown) || BeginsWith(line, "ERROR"); }

std::optional<std::string_view> HwVerText(std::string_view line) {
  const auto at = line.find(kHwVerTag);
  if (at == std::string_view::npos) return std::nullopt;
  // The view points into `line` and keeps its CR and LF; it is valid only as long as the caller's
  // buffer.
  return line.substr(at + kHwVerTag.size());
}

std::optional<bool> ChargerConnected(std::string_view line) {
  const auto at = line.find(kCbcdTag);
  if (at == std::string_view::npos) return std::nullopt;
  const size_t digit = at + kCbcdTag.size();
  // In "+CBCD: 1" the digit is at index 7. A line that ends right after the tag reads as false,
  // not as none.
  return digit < line.size() && line[digit] == '1';
}

bool IsManufacturerReply(std::string_view line, std::string_view manufacturerId, size_t idLength) {
  // Without the length test an empty identification would match every line.
  return manufacturerId.size() == idLength && BeginsWith(line, manufacturerId);
}

bool IsLoaderAnnouncement(std::string_view line, int32_t romType) {
  return (BeginsWith(line, "+UPAPP") && romType == APP_ROM_TYPE) ||
         (BeginsWith(line, "+UPBOOT") && romType == BOOT_ROM_TYPE);
}

std::string CommandText(std::string_view bytes) { return std::string(WithoutLineEnd(bytes)); }

bool IsEchoOf(std::string_view line, std::string_view lastCommand) {
  // Both sides have lost their line ends: "AT\r" is kept as "AT", and an echo of "AT\r\r\n" is cut
  // to the same.
  return !lastCommand.empty() && WithoutLineEnd(line) == lastCommand;
}

LineReading ReadLine(int state, std::string_view line, const LineContext& context) {
  LineReading reading;
  // Fields set on `reading` before this call are returned along with the reply.
  auto is = [&reading](Reply reply) {
    reading.reply = reply;
    return reading;
  };
  const bool binary = context.binary;
  switch (state) {
    case 0:
      if (binary) return reading;
      if (IsOk(line)) return is(Reply::Ok);
      if (Contains(line, "ERROR")) return is(Reply::Error);
      return reading;
    case 1:
      if (binary) return reading;
      if (const auto text = HwVerText(line)) {
        reading.text = *text;
        return is(Reply::HwVer);
      }
      return is(Reply::Unexpected);
    case 2:
    case 4:
    case 6:
    case 8:
    case 17:
    case 19:
      return !binary && IsOk(line) ? is(Reply::Ok) : reading;
    case 3:
      if (binary) return reading;
      return is(Contains(line, "+GGMM:") ? Reply::Model : Reply::Unexpected);
    case 5:
      return binary ? reading : is(Reply::Version);
    case 7:
      if (binary) return reading;
      return IsManufacturerReply(line, context.manufacturerId, context.manufacturerIdLength) ? is(Reply::Manufacturer)
                                                                                              : reading;
    case 18:
      if (const auto connected = ChargerConnected(line)) {
        reading.chargerConnected = *connected;
        return is(Reply::Charger);
      }
      return IsRefusal(line) ? is(Reply::Refused) : reading;
    case 16:
      if (binary) return reading;
      return is(IsRefusal(line) ? Reply::Refused : Reply::Battery);
    case 10:
      // State 10 takes either the OK or the announcement; state 11 takes only the announcement.
      if (IsOk(line)) return is(Reply::Ok);
      [[fallthrough]];
    case 11:
      return IsLoaderAnnouncement(line, context.romType) ? is(Reply::LoaderReady) : reading;
    case 12:
      // Here the binary test is reversed, and the whole line must match, CR and LF included.
      if (!binary) return reading;
      if (line == "+START\r\n") return is(Reply::Start);
      if (line == "ERROR\r\n") return is(Reply::Error);
      return reading;
    default:
      return reading;
  }
}

}  // namespace corva::at
