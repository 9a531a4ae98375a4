// The log model behind the log window: every engine line with its time stamp, kind and colour.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/log_fold.h"
#include "engine/messages.h"
#include "platform/wall_clock.h"

namespace corva {

struct LogLine {
  platform::LocalTime time;
  int kind = LOG_KIND_INFO;
  Colour colour = kBlack;
  std::string text;  // as appended, a line feed added when it had no line end
};

// "[YYYY/MM/DD hh:mm:ss.mmm]", then "T: ", "R: " or one blank by kind, then the text.
std::string FormatLogLine(const LogLine& line);
// The same line for a log file or a terminal: what came from outside (a dock's reply, an image's
// text) can hold control characters, which are shown as \xNN (EscapeControls); the line's own
// line ends stay.
std::string LogFileLine(const LogLine& line);
const char* KindPrefix(int kind);

// The log window's model (CATLog). It lives on the engine thread; listeners are called there.
class CATLog {
 public:
  using Listener = std::function<void(const LogLine&)>;

  explicit CATLog(const platform::WallClock& clock) : clock_(clock) {}

  // Appends one line; a text without line feed or carriage return gets a line feed. A cycle of
  // lines that repeats many times in a row is folded (LogFold): the repeats are counted, and the
  // count is logged before the next line that is not one of them.
  void Append(const std::string& text, Colour colour, int kind);
  // Empties the window's content (the Clean command).
  void Clean();

  void SetDebugEcho(bool on) { debugEcho_ = on; }
  bool debugEcho() const { return debugEcho_; }
  void SetDebugOutput(std::function<void(const std::string&)> output) { debugOutput_ = std::move(output); }

  // Listeners see every line as it is appended (the window's view, a log file, the CLI). They are
  // called on the appending thread and must not call back into the log.
  int AddListener(Listener listener);
  void RemoveListener(int id);

  // The lines kept since the last Clean, and a limit on how many are kept (oldest dropped first).
  std::vector<LogLine> Lines() const;
  void SetLimit(size_t lines) { limit_ = lines; }

 private:
  void Write(const std::string& text, Colour colour, int kind);

  const platform::WallClock& clock_;
  bool debugEcho_ = false;
  std::function<void(const std::string&)> debugOutput_;
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
  size_t limit_ = 200000;
  LogFold fold_;  // under mutex_
  std::mutex listenersMutex_;  // listeners may be added from another thread; called on the engine's
  std::vector<std::pair<int, Listener>> listeners_;
  int nextListener_ = 1;
};

}  // namespace corva
