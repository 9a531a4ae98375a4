// Station mode's view of the docks: a live table redrawn in place on a terminal, a line per
// change otherwise, and the summary table at the end. On a terminal every line fits its width:
// cells are cut with an ellipsis, never wrapped, so that the redraw always covers what it drew.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/run_output.h"

namespace corva::cli {

// The dock's kind as its model reply names it ("KES WN VoiceEXT"), else the model of its hardware
// text; its software version, or "EMERGENCY" in its emergency mode; and both in one text.
std::string DockKind(const DockReport& report);
std::string DockVersion(const DockReport& report);
std::string DockText(const DockReport& report);

// The dock as it stands after the images written (ROM types, in the order written): the stack's
// and the module's versions of the report are those of the package's images.
DockReport AfterWrites(const DockReport& report, const std::vector<int32_t>& written);

// What a run changed: "stack 1.0.20 -> 1.0.27, BT/Wi-Fi module 2.0.9 -> 2.0.11"; empty when
// nothing was written.
std::string WrittenText(const DockReport& report, const std::vector<int32_t>& written);

// One step of fitting a table to its width: cut `column` down to `floor` columns (0: leave it out).
struct CutStep {
  size_t column = 0;
  size_t floor = 0;
};

// Each column's width on a line `width` columns wide, one blank between two columns (a column of
// width 0 is left out with its blank), from the widths the columns' widest cells want. While the
// line is too wide the steps are taken in order, each cutting no more than the line needs; a line
// still too wide after them (a terminal narrower than 80 columns) has the same columns cut
// further, down to nothing, in the order of each column's last step. A line that fits keeps what
// every column wants.
std::vector<size_t> FitColumns(const std::vector<size_t>& wanted, const std::vector<CutStep>& steps, size_t width);

// `text` in exactly `width` columns: padded with blanks, or cut between characters with an
// ellipsis ("…") when it is wider.
std::string FitCell(const std::string& text, size_t width);

class StationTable {
 public:
  // `width`: the terminal's columns; 0 asks the terminal of `out` at every redraw (80 when it
  // cannot tell). Without a terminal nothing is cut.
  StationTable(std::FILE* out, bool terminal, size_t width = 0) : out_(out), terminal_(terminal), width_(width) {}

  // The row of a port, made on first use.
  int Row(const std::string& port);
  // A new run on the row's port: the progress and outcome are cleared; what is known of the dock
  // on the port (its kind, IMEI, the converter's serial, what was written) stays.
  void Reset(int row);
  // The run's events for this row.
  std::unique_ptr<RunOutput> OutputFor(int row);
  void Finish(int row, const std::string& outcome, int exitStatus);
  // A line above the table.
  void Note(const std::string& text);
  // Redraws the live table when something changed (a terminal only).
  void Redraw();
  void Summary();

  struct Line {
    std::string port;
    std::string dock;     // the dock's kind (DockKind)
    std::string version;  // its software version as it stands (DockVersion, after the images written)
    std::string imei;     // from the loader, where known
    std::string serial;   // the converter's USB serial number, where known
    std::string written;  // what the port's runs wrote (WrittenText)
    int image = 0;
    int images = 0;
    std::string kind;
    int percent = -1;
    double rate = 0;      // image bytes per second; 0 until measured
    std::string state;    // the status line
    std::string outcome;  // the last message, or the result
    int exitStatus = -1;  // -1 while running
    std::optional<DockReport> report;  // this run's report, and what it wrote
    std::vector<int32_t> imagesWritten;
  };
  Line& line(int row) { return lines_[static_cast<size_t>(row)]; }
  // A change of the row: redrawn on a terminal, printed as a line otherwise.
  void Changed(int row, const std::string& text);

 private:
  // The lines of a table of `header` and `rows` (each a cell per header), laid out for the width:
  // empty columns are left out, each of the others as wide as its widest cell up to `cap`, and
  // cut by `steps` to fit (FitColumns).
  std::vector<std::string> Layout(const std::vector<std::string>& header, const std::vector<size_t>& cap,
                                  const std::vector<CutStep>& steps,
                                  const std::vector<std::vector<std::string>>& rows) const;
  size_t Width() const;
  void Erase();

  std::FILE* out_;
  bool terminal_;
  size_t width_;
  std::vector<Line> lines_;
  bool dirty_ = false;
  int drawnLines_ = 0;
};

}  // namespace corva::cli
