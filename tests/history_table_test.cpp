// The terminal table of `corvadock-cli history`: every column lines up on the terminal, whatever
// the length of a port name or a Hangul model, and outside text reaches it escaped.
#include <gtest/gtest.h>

#include "cli/history_command.h"
#include "strings/terminal_text.h"

namespace corva::cli {
namespace {

history::RunRecord Completed(const std::string& port, const std::string& model) {
  history::RunRecord r;
  r.started = "2027-01-03T16:41:12.975Z";
  r.ended = "2027-01-03T16:41:17.668Z";
  r.port = port;
  r.imei = "356938035643809";
  r.model = model;
  r.stackBefore = "1.0.20";
  r.stackAfter = "1.0.27";
  r.outcome = 149;
  r.outcomeText = "Upgrade has been completed!";
  r.exitClass = 0;
  return r;
}

// The terminal column at which `cell` starts in `line`.
size_t ColumnOf(const std::string& line, const std::string& cell) {
  const size_t at = line.find(cell);
  EXPECT_NE(at, std::string::npos) << cell << " in " << line;
  return at == std::string::npos ? 0 : DisplayWidth(line.substr(0, at));
}

TEST(HistoryTable, ColumnsLineUpOnTheTerminal) {
  history::RunRecord unfinished = Completed("COM5", "MERIDOX");
  unfinished.ended.reset();
  unfinished.outcome.reset();
  unfinished.imei.reset();
  unfinished.stackAfter.reset();
  unfinished.exitClass.reset();
  const std::vector<history::RunRecord> rows = {
      Completed("/tmp/corva-test-pry4jv/ports/corvadock-stubborn", "MERIDOX"),
      Completed("ttyUSB0", "메리독스 도크"),  // two columns a character
      unfinished,
      Completed("ttyUSB1\x1b]2;pwned\x07", "CRVDOCK"),
  };
  const std::vector<std::string> lines = HistoryTableLines(rows);
  ASSERT_EQ(lines.size(), 5u);
  const size_t imei = ColumnOf(lines[0], "imei"), model = ColumnOf(lines[0], "model"),
               stack = ColumnOf(lines[0], "stack"), outcome = ColumnOf(lines[0], "outcome");
  EXPECT_GT(imei, DisplayWidth("2027-01-03 16:41:12 /tmp/corva-test-pry4jv/ports/corvadock-stubborn"));
  for (size_t i = 1; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_EQ(ColumnOf(lines[i], i == 3 ? "- " : "356938035643809"), imei);
    EXPECT_EQ(ColumnOf(lines[i], rows[i - 1].model.value()), model);
    EXPECT_EQ(ColumnOf(lines[i], "1.0.20"), stack);
  }
  EXPECT_EQ(ColumnOf(lines[1], "149 Upgrade has been completed!"), outcome);
  EXPECT_EQ(ColumnOf(lines[3], "(unfinished)"), outcome);
  EXPECT_NE(lines[4].find("ttyUSB1\\x1b]2;pwned\\x07"), std::string::npos) << "escaped";
  EXPECT_EQ(lines[4].find('\x1b'), std::string::npos);
}

// A run stopped by Ctrl+C or SIGTERM ended with no message: its row shows its text and class.
TEST(HistoryTable, ARunEndedWithoutAMessageShowsItsText) {
  history::RunRecord stopped = Completed("ttyUSB0", "MERIDOX");
  stopped.outcome.reset();
  stopped.outcomeText = "stopped while writing";
  stopped.exitClass = 4;
  const std::vector<std::string> lines = HistoryTableLines({stopped});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(ColumnOf(lines[1], "stopped while writing"), ColumnOf(lines[0], "outcome")) << lines[1];
  EXPECT_EQ(ColumnOf(lines[1], "4 "), ColumnOf(lines[0], "class")) << lines[1];
}

}  // namespace
}  // namespace corva::cli
