// The log's guard against a loop that writes the same few lines at the line's own speed: a dock
// that answers every probe "AT" with "ERROR" is probed again at once, as the dialogue says, for as
// long as the attempt's timer lets it; with the dock's echo that is three lines an exchange,
// thousands a second. Nothing on the line changes: the log keeps such a cycle while it repeats a
// few times, then counts what follows instead of writing it, and says how many lines it left out
// as soon as something else is logged.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "engine/messages.h"

namespace corva {

class LogFold {
 public:
  // A cycle of up to this many lines, logged this many times in a row, is folded from then on.
  // Every counted retry of the engine (ten connection attempts, seven resent frames) is fewer.
  static constexpr size_t kLongestCycle = 4;
  static constexpr size_t kShownRepeats = 10;

  struct Line {
    int kind = LOG_KIND_INFO;
    Colour colour = kBlack;
    std::string text;
    bool operator==(const Line&) const = default;
  };
  struct Verdict {
    bool keep = true;                // write the line
    std::optional<std::string> note; // first write this line: how many lines were left out
  };

  Verdict Take(const Line& line);

  // "20433 lines left out: the last 3 lines above, repeated" (no line end).
  static std::string Note(size_t leftOut, size_t cycle);

 private:
  std::deque<Line> recent_;  // the lines kept last, newest at the back
  size_t cycle_ = 0;         // the folded cycle's length; 0 while none is folded
  size_t next_ = 0;          // the cycle's line the next repeat begins with
  size_t leftOut_ = 0;
};

}  // namespace corva
