// Station mode's table with port and dock names that are Korean, long, or hold control
// characters: every cell is cut between characters and by the columns it takes, so the columns
// stay in line and no character is split.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/station_table.h"
#include "strings/terminal_text.h"

namespace corva::cli {
namespace {

// What the table printed, line by line.
std::vector<std::string> Lines(std::FILE* file) {
  std::vector<std::string> lines;
  std::rewind(file);
  std::string line;
  for (int c; (c = std::fgetc(file)) != EOF;) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  return lines;
}

// The columns before `part` in `line`.
size_t ColumnOf(const std::string& line, const std::string& part) {
  const size_t at = line.find(part);
  return at == std::string::npos ? std::string::npos : DisplayWidth(line.substr(0, at));
}

TEST(StationTableCells, KoreanAndLongNamesAreCutByColumnsBetweenCharacters) {
  struct Row {
    std::string port;
    std::string dock;
  };
  const std::vector<Row> rows = {
      {"/dev/ttyUSB0", "MERIDOX 1.0.20"},
      {"/dev/serial/by-id/도크포트-한국어이름이아주아주긴포트", "메리독스모델이름이긴도크 1.0.20"},
      {"/dev/포트1", "도크 1.0.27"},
      {"/dev/ttyUSB가나다라마바사아자차카타", "M한\x1b[2J 1.0.2"},
      {"/dev/tty" + std::string(40, 'x'), std::string(30, 'y')},
  };
  for (const bool terminal : {false, true}) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
      StationTable table(file, terminal);
      for (const Row& r : rows) {
        const int row = table.Row(r.port);
        table.line(row).dock = r.dock;
        table.Finish(row, "done", 0);
      }
      table.Summary();
    }
    const std::vector<std::string> lines = Lines(file);
    std::fclose(file);
    size_t tableRows = 0, summaryRows = 0;
    for (const std::string& line : lines) {
      SCOPED_TRACE(line);
      // Nothing split, nothing raw: the line is whole UTF-8 characters without control bytes
      // (the live table's own cursor movements aside).
      const size_t drawnAt = line.rfind("\x1b[J");
      const std::string text = drawnAt == std::string::npos ? line : line.substr(drawnAt + 3);
      EXPECT_EQ(EscapeControls(text), text);
      if (text.find("finished") != std::string::npos) {
        // A row of the live table: 16 + 1 + 16 + 1 + 20 + 1 + 6 + 1 + 12 + 1 columns before the state, 30 + 1 more before the outcome.
        EXPECT_EQ(ColumnOf(text, "finished"), 75u);
        EXPECT_EQ(ColumnOf(text, "done"), 106u);
        ++tableRows;
      } else if (text.find("done (success)") != std::string::npos) {
        // A row of the summary: the port in 40 columns, the dock in 18.
        EXPECT_EQ(ColumnOf(text, "done (success)"), 60u);
        ++summaryRows;
      }
    }
    EXPECT_EQ(summaryRows, rows.size());
    EXPECT_EQ(tableRows, terminal ? rows.size() : 0u);
  }
}

}  // namespace
}  // namespace corva::cli
