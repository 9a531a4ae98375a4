// Station mode's table with port and dock names that are Korean, long, or hold control
// characters: every cell is cut between characters and by the columns it takes, so the columns
// stay in line and no character is split.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/station_table.h"
#include "firmware/rom_types.h"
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

// The text of a line without the live table's own cursor movements.
std::string Drawn(const std::string& line) {
  const size_t drawnAt = line.rfind("\x1b[J");
  return drawnAt == std::string::npos ? line : line.substr(drawnAt + 3);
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
  // A file (nothing cut), and terminals of 80 and 120 columns.
  for (const size_t width : {size_t{0}, size_t{80}, size_t{120}}) {
    SCOPED_TRACE(width);
    const bool terminal = width > 0;
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
      StationTable table(file, terminal, width);
      for (const Row& r : rows) {
        const int row = table.Row(r.port);
        table.line(row).dock = r.dock.substr(0, r.dock.rfind(' '));
        table.line(row).version = r.dock.substr(r.dock.rfind(' ') + 1);
        table.Finish(row, "done", 0);
      }
      table.Summary();
    }
    const std::vector<std::string> lines = Lines(file);
    std::fclose(file);
    size_t tableRows = 0, summaryRows = 0;
    size_t stateAt = std::string::npos, outcomeAt = std::string::npos, summaryOutcomeAt = std::string::npos;
    bool inSummary = false;
    for (const std::string& line : lines) {
      SCOPED_TRACE(line);
      // Nothing split, nothing raw: the line is whole UTF-8 characters without control bytes.
      const std::string text = Drawn(line);
      EXPECT_EQ(EscapeControls(text), text);
      if (terminal) {
        EXPECT_LT(DisplayWidth(text), width) << "wider than the terminal";
      }
      if (text == "summary:") inSummary = true;
      if (!inSummary && text.rfind("port ", 0) == 0) {
        stateAt = ColumnOf(text, "state");
        outcomeAt = ColumnOf(text, "outcome");
      } else if (inSummary && text.rfind("port ", 0) == 0) {
        summaryOutcomeAt = ColumnOf(text, "outcome");
      } else if (!inSummary && text.find("finished") != std::string::npos) {
        // A row of the live table: the state and the outcome under their headings.
        EXPECT_EQ(ColumnOf(text, "finished"), stateAt);
        EXPECT_EQ(ColumnOf(text, "done"), outcomeAt);
        ++tableRows;
      } else if (inSummary && text.find(" success ") != std::string::npos) {
        EXPECT_EQ(ColumnOf(text, "done"), summaryOutcomeAt);
        ++summaryRows;
      }
    }
    EXPECT_EQ(summaryRows, rows.size());
    EXPECT_EQ(tableRows, terminal ? rows.size() : 0u);
    if (!terminal) {
      // A file keeps every name whole.
      const std::string all = [&] {
        std::string joined;
        for (const auto& l : lines) joined += l + "\n";
        return joined;
      }();
      for (const Row& r : rows) EXPECT_NE(all.find(EscapeControls(r.port)), std::string::npos) << r.port;
    }
  }
}

// The widths a line of a given width leaves each column: the steps taken in order, each cutting
// no more than the line needs, then the same columns further by their last step; a line that fits
// is left as it is.
TEST(StationTableCells, ColumnsAreCutInOrderToFitTheLine) {
  const std::vector<size_t> wanted = {10, 20, 0, 30};
  const std::vector<CutStep> steps = {{3, 20}, {1, 8}, {0, 4}, {3, 10}};
  struct Case {
    size_t width;
    std::vector<size_t> widths;
  };
  const Case cases[] = {
      {200, {10, 20, 0, 30}},  // fits: 10 + 20 + 30 and two blanks
      {62, {10, 20, 0, 30}},
      {61, {10, 20, 0, 29}},   // the last column gives up first what it wants beyond 20
      {52, {10, 20, 0, 20}},
      {51, {10, 19, 0, 20}},   // then the second, to 8
      {40, {10, 8, 0, 20}},
      {34, {4, 8, 0, 20}},     // then the first, to 4
      {24, {4, 8, 0, 10}},     // then the last again, to 10
      {20, {4, 4, 0, 10}},     // below every floor: the same columns further, by their last step
      {15, {4, 0, 0, 10}},     // a column cut to nothing takes its blank with it
      {8, {0, 0, 0, 8}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitColumns(wanted, steps, c.width), c.widths) << c.width;
  }
  EXPECT_EQ(FitCell("MERIDOX", 9), "MERIDOX  ");
  EXPECT_EQ(FitCell("MERIDOX 1.0.20", 9), "MERIDOX \u2026");
  EXPECT_EQ(FitCell("메리독스 1.0.20", 6), "메리\u2026 ");  // a wide character is never split
  EXPECT_EQ(FitCell("x", 0), "");
}

// A dock written in the station: its row shows the versions it has after the run, its IMEI and
// the converter's serial, and the summary what was written (whole where nothing cuts it).
TEST(StationTableCells, ARowShowsTheVersionsAfterTheRunTheImeiAndTheSerial) {
  for (const size_t width : {size_t{0}, size_t{120}}) {
    SCOPED_TRACE(width);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
      StationTable table(file, width > 0, width);
      DockReport report;
      report.stackNumber = 300;
      report.model = "MERIDOX";
      report.softwareVersion = "1.0.20";
      report.moduleVersion = "2.0.9";
      report.plan = {{RM5200_ROM_TYPE, PlanAction::Write, "2.0.9", "2.0.11"},
                     {APP_ROM_TYPE, PlanAction::Write, "1.0.20", "1.0.27"}};
      const int row = table.Row("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3X9Q-if00-port0");
      table.line(row).serial = "A10K3X9Q";
      auto output = table.OutputFor(row);
      output->Dock(report);
      output->Imei("356938035643809");
      output->ImageWritten(RM5200_ROM_TYPE);
      output->ImageWritten(APP_ROM_TYPE);
      table.Finish(row, "Upgrade has been completed!", 0);
      table.Redraw();
      table.Summary();
    }
    const std::vector<std::string> lines = Lines(file);
    std::fclose(file);
    std::string live, summary;
    for (const std::string& line : lines) {
      const std::string text = Drawn(line);
      if (text.find("finished") != std::string::npos) live = text;
      if (text.find("usb-FTDI") != std::string::npos) summary = text;  // the summary's comes last
    }
    for (const char* part : {"356938035643809", "A10K3X9Q", " 1.0.27 ", "Upgrade has been completed!"}) {
      if (width > 0) {
        EXPECT_NE(live.find(part), std::string::npos) << part << " in " << live;
        EXPECT_EQ(live.find("1.0.20"), std::string::npos) << live;
      }
      EXPECT_NE(summary.find(part), std::string::npos) << part << " in " << summary;
    }
    if (width == 0) {
      EXPECT_NE(summary.find("BT/Wi-Fi module 2.0.9 -> 2.0.11, stack 1.0.20 -> 1.0.27"), std::string::npos) << summary;
    }
  }
}

// The dock column names the dock's kind as its model reply gives it, so that a voice-extension
// dock and a Meridox, which share their hardware (BSP) model, differ at a glance.
TEST(StationTableCells, DockColumnNamesTheKindFromTheModelReply) {
  const struct {
    int stackNumber;
    std::string model;
    std::string version;
    bool emergency;
    std::string shown;
  } cases[] = {
      {111, "MERIDOX", "1.0.20", false, "KES WN VoiceEXT 1.0.20"},
      {300, "MERIDOX", "1.0.20", false, "KES MERIDOX 1.0.20"},
      {202, "CRVPLUS", "2.1.7", false, "PLM WN VoiceEXT 2.1.7"},
      {-1, "MERIDOX", "1.0.20", false, "MERIDOX 1.0.20"},   // no stack number (a legacy reply)
      {102, "MERIDOX", "1.0.20", false, "MERIDOX 1.0.20"},  // a number no kind has
      {-1, "MERIDOX", "", true, "MERIDOX EMERGENCY"},
      {-1, "", "", false, "dock"},
  };
  for (const auto& c : cases) {
    DockReport report;
    report.stackNumber = c.stackNumber;
    report.model = c.model;
    report.softwareVersion = c.version;
    report.emergency = c.emergency;
    EXPECT_EQ(DockText(report), c.shown) << c.stackNumber;
  }

  // As the table shows it, live and in the summary, whole.
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    StationTable table(file, true);
    DockReport report;
    report.stackNumber = 112;
    report.model = "MERIDOX";
    report.softwareVersion = "1.0.27";
    const int row = table.Row("/dev/ttyUSB0");
    table.OutputFor(row)->Dock(report);
    table.Finish(row, "done", 0);
    table.Summary();
  }
  const std::vector<std::string> lines = Lines(file);
  std::fclose(file);
  ASSERT_GE(lines.size(), 2u);
  size_t shown = 0;
  for (const std::string& line : lines) shown += line.find("KES WAN VoiceEXT 1.0.27 ") != std::string::npos;
  EXPECT_EQ(shown, 2u);
}

// The rate in a row's progress lines: none until one is measured, then the true rate however fast
// the transfer (here 4 segments of 64 KiB, a millisecond apart).
TEST(StationTableCells, ProgressShowsARateOnlyOnceMeasured) {
  using namespace std::chrono_literals;
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    StationTable table(file, false);
    const int row = table.Row("/dev/ttyUSB0");
    auto output = table.OutputFor(row);
    output->BeginImage("stack", 1, 1, 4 * 65536, 4);
    const auto t0 = std::chrono::steady_clock::now();
    for (uint32_t segment = 1; segment <= 4; ++segment) output->Progress(segment, t0 + (segment - 1) * 1ms);
    EXPECT_DOUBLE_EQ(table.line(row).rate, 3 * 65536 / 0.003);
  }
  const std::vector<std::string> lines = Lines(file);
  std::fclose(file);
  const std::vector<std::string> expected = {
      "/dev/ttyUSB0: image 1 of 1 (stack) 256 KiB",
      "/dev/ttyUSB0: image 1 of 1 (stack) 25%",
      "/dev/ttyUSB0: image 1 of 1 (stack) 50%, 524288 kbit/s",
      "/dev/ttyUSB0: image 1 of 1 (stack) 75%, 524288 kbit/s",
      "/dev/ttyUSB0: image 1 of 1 (stack) 100%, 524288 kbit/s",
  };
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace corva::cli
