#include "engine/log_fold.h"

namespace corva {

std::string LogFold::Note(size_t leftOut, size_t cycle) {
  return std::to_string(leftOut) + " lines left out: the last " + (cycle == 1 ? std::string("line") : std::to_string(cycle) + " lines") +
         " above, repeated";
}

LogFold::Verdict LogFold::Take(const Line& line) {
  Verdict verdict;
  if (cycle_ > 0) {
    const Line& expected = recent_[recent_.size() - cycle_ + next_];
    if (line == expected) {
      next_ = (next_ + 1) % cycle_;
      ++leftOut_;
      verdict.keep = false;
      return verdict;
    }
    if (leftOut_ > 0) verdict.note = Note(leftOut_, cycle_);
    cycle_ = next_ = leftOut_ = 0;
    recent_.clear();  // a cycle is counted again from the line that broke it
  }
  recent_.push_back(line);
  if (recent_.size() > kLongestCycle * kShownRepeats) recent_.pop_front();
  // The shortest cycle that the newest lines repeat kShownRepeats times over.
  for (size_t length = 1; length <= kLongestCycle; ++length) {
    const size_t span = length * kShownRepeats;
    if (recent_.size() < span) break;
    bool repeats = true;
    for (size_t i = 1; repeats && i <= span - length; ++i) {
      repeats = recent_[recent_.size() - i] == recent_[recent_.size() - i - length];
    }
    if (repeats) {
      cycle_ = length;
      next_ = 0;
      break;
    }
  }
  return verdict;
}

}  // namespace corva
