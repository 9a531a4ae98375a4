// The log's fold of a cycle that repeats at the line's speed (a dock answering every probe
// "ERROR"): what is kept, what is counted, and that every counted retry of the engine is logged
// whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/log_fold.h"
#include "platform/wall_clock.h"

namespace corva {
namespace {

using Line = LogFold::Line;

const Line kProbe{LOG_KIND_TX, 0x3399, "AT\n"};
const Line kEcho{LOG_KIND_RX, 0xFF0000, "AT\r\n"};
const Line kError{LOG_KIND_RX, 0xFF0000, "ERROR\r\n"};
const Line kTimerKill{LOG_KIND_INFO, 0x99CC, "IDT_PORT_SEARCH timer kill\n"};

// What the log writes of `lines`: each kept line's text, and each note.
std::vector<std::string> Written(const std::vector<Line>& lines) {
  LogFold fold;
  std::vector<std::string> written;
  for (const Line& line : lines) {
    const LogFold::Verdict verdict = fold.Take(line);
    if (verdict.note) written.push_back("note: " + *verdict.note);
    if (verdict.keep) written.push_back(line.text);
  }
  return written;
}

std::vector<Line> Repeat(const std::vector<Line>& cycle, size_t times) {
  std::vector<Line> lines;
  for (size_t i = 0; i < times; ++i) lines.insert(lines.end(), cycle.begin(), cycle.end());
  return lines;
}

std::vector<Line> Then(std::vector<Line> lines, const std::vector<Line>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

TEST(LogFold, ACycleRepeatedAtTheLinesSpeedIsCountedNotWritten) {
  const std::vector<Line> exchange = {kProbe, kEcho, kError};
  struct Case {
    const char* name;
    std::vector<Line> lines;
    size_t kept;            // lines written as they came
    std::string note;       // the note written, empty for none
  };
  // A resent frame: its time-out, the frame again, the timer set; the counter in the text differs.
  std::vector<Line> counted;
  for (int i = 0; i < 40; ++i) counted.push_back({LOG_KIND_INFO, 0, "[retry " + std::to_string(i) + "]\n"});
  const Case cases[] = {
      {"a dock that never stops answering ERROR", Then(Repeat(exchange, 10000), {kTimerKill}), 31,
       "29970 lines left out: the last 3 lines above, repeated"},
      {"a dock that recovers after five", Then(Repeat(exchange, 5), {{LOG_KIND_RX, 0xFF0000, "OK\r\n"}}), 16, ""},
      {"as often as the longest counted retry: whole", Then(Repeat(exchange, LogFold::kShownRepeats), {kTimerKill}),
       31, ""},
      {"one more: folded", Then(Repeat(exchange, LogFold::kShownRepeats + 1), {kTimerKill}), 31,
       "3 lines left out: the last 3 lines above, repeated"},
      {"broken in the middle of a cycle", Then(Repeat(exchange, 100), {kProbe, kEcho, kTimerKill}), 31,
       "272 lines left out: the last 3 lines above, repeated"},
      {"one line over and over", Then(Repeat({kError}, 500), {kTimerKill}), 11,
       "490 lines left out: the last line above, repeated"},
      {"lines that differ", counted, 40, ""},
      {"a cycle longer than four lines is written whole",
       Repeat({kProbe, kEcho, kError, kTimerKill, {LOG_KIND_INFO, 0, "TRY x\n"}}, 30), 150, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> written = Written(c.lines);
    size_t notes = 0;
    for (const std::string& w : written) {
      if (w.rfind("note: ", 0) == 0) {
        ++notes;
        EXPECT_EQ(w, "note: " + c.note);
      }
    }
    EXPECT_EQ(notes, c.note.empty() ? 0u : 1u);
    EXPECT_EQ(written.size() - notes, c.kept);
    // What comes after the fold is always written, after its note.
    EXPECT_EQ(written.back(), c.lines.back().text);
  }
}

TEST(LogFold, TheLogWindowAndEveryListenerSeeTheNoteBeforeTheLineThatEndsTheFold) {
  platform::SystemWallClock clock;
  CATLog log(clock);
  std::vector<std::string> heard;
  log.AddListener([&heard](const LogLine& line) { heard.push_back(line.text); });
  for (int i = 0; i < 5000; ++i) {
    log.Append("AT", 0x3399, LOG_KIND_TX);
    log.Append("ERROR\r\n", 0xFF0000, LOG_KIND_RX);
  }
  log.Append("IDT_PORT_SEARCH timer kill", 0x99CC, LOG_KIND_INFO);
  ASSERT_EQ(heard.size(), 2 * LogFold::kShownRepeats + 2);
  EXPECT_EQ(heard[heard.size() - 2], "9980 lines left out: the last 2 lines above, repeated\n");
  EXPECT_EQ(heard.back(), "IDT_PORT_SEARCH timer kill\n");
  EXPECT_EQ(log.Lines().size(), heard.size());
}

}  // namespace
}  // namespace corva
