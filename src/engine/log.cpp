#include "engine/log.h"

#include <cstdio>

#include "strings/terminal_text.h"

namespace corva {

const char* KindPrefix(int kind) {
  switch (kind) {
    case LOG_KIND_TX: return "T: ";
    case LOG_KIND_RX: return "R: ";
    case LOG_KIND_INFO: return " ";
    default: return "";
  }
}

std::string FormatLogLine(const LogLine& line) {
  return platform::FormatTimeStamp(line.time) + KindPrefix(line.kind) + line.text;
}

std::string LogFileLine(const LogLine& line) { return EscapeControls(FormatLogLine(line), LineEnds::Keep); }

void CATLog::Append(const std::string& text, Colour colour, int kind) {
  LogFold::Verdict verdict;
  {
    std::lock_guard lock(mutex_);
    verdict = fold_.Take(LogFold::Line{kind, colour, text});
  }
  if (verdict.note) Write(*verdict.note, kBlack, LOG_KIND_INFO);
  if (verdict.keep) Write(text, colour, kind);
}

void CATLog::Write(const std::string& text, Colour colour, int kind) {
  LogLine line{clock_.Now(), kind, colour, text};
  const bool hasLineEnd = text.find_first_of("\r\n") != std::string::npos;
  if (debugEcho_ && debugOutput_) debugOutput_(text);
  if (!hasLineEnd) {
    line.text.push_back('\n');
    if (debugEcho_ && debugOutput_) debugOutput_("\n");
  }
  {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
    if (lines_.size() > limit_) lines_.erase(lines_.begin(), lines_.begin() + static_cast<long>(lines_.size() / 2));
  }
  std::lock_guard lock(listenersMutex_);
  for (const auto& [id, listener] : listeners_) listener(line);
}

void CATLog::Clean() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

int CATLog::AddListener(Listener listener) {
  std::lock_guard lock(listenersMutex_);
  listeners_.emplace_back(nextListener_, std::move(listener));
  return nextListener_++;
}

void CATLog::RemoveListener(int id) {
  std::lock_guard lock(listenersMutex_);
  std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

std::vector<LogLine> CATLog::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

}  // namespace corva
