#include "cli/station_table.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "cli/progress_display.h"
#include "firmware/identity_parsers.h"
#include "firmware/rom_types.h"
#include "platform/system.h"
#include "strings/terminal_text.h"
#include "ui_common/progress_figures.h"

namespace corva::cli {

namespace {

constexpr const char* kEllipsis = "\u2026";
// The width a terminal that cannot tell its own is taken to have.
constexpr size_t kDefaultWidth = 80;
// No width to fit: without a terminal, and the widest a column may be when nothing caps it.
constexpr size_t kNoCap = std::numeric_limits<size_t>::max();

// The live table's columns, the widest each is made to fit its cells, and how the table is cut
// on a narrow terminal: the outcome (last) gives up what it wants beyond 30 columns first, then
// what says least goes; the port and the IMEI, which tell the docks apart, and the stack's
// version, which says what the run did, go last.
enum LiveColumn : size_t { kPort, kImei, kSerial, kDock, kStack, kImage, kPercent, kRate, kState, kOutcome };
const std::vector<std::string> kLiveHeader = {"port", "imei",  "serial", "dock",  "stack",
                                              "image", "%",    "rate",   "state", "outcome"};
const std::vector<size_t> kLiveCap = {24, 15, 16, 24, 9, 20, 4, 14, 30, kNoCap};
const std::vector<CutStep> kLiveSteps = {{kOutcome, 30}, {kRate, 0}, {kState, 0},    {kImage, 9},
                                         {kDock, 6},     {kOutcome, 16}, {kSerial, 8}, {kPercent, 0},
                                         {kImage, 0},    {kStack, 6},  {kImei, 15},   {kPort, 10}};

// The summary keeps each dock's outcome class in a column of its own, so that a long outcome text
// may be cut without losing it.
enum SummaryColumn : size_t { kSumPort, kSumImei, kSumSerial, kSumDock, kSumStack, kSumWritten, kSumClass, kSumOutcome };
const std::vector<std::string> kSummaryHeader = {"port",  "imei",    "serial", "dock",
                                                 "stack", "written", "class",  "outcome"};
const std::vector<size_t> kSummaryCap(8, kNoCap);  // a line per dock: only the terminal's width cuts it
const std::vector<CutStep> kSummarySteps = {{kSumOutcome, 30}, {kSumWritten, 0}, {kSumDock, 6},  {kSumOutcome, 16},
                                            {kSumSerial, 8},   {kSumPort, 12},   {kSumStack, 6}, {kSumImei, 15}};

// One dock's events, kept in its row.
class RowOutput final : public RunOutput {
 public:
  RowOutput(StationTable& table, int row) : table_(table), row_(row) {}

  void Status(int, const std::string& text) override {
    table_.line(row_).state = text;
    table_.Changed(row_, text);
  }
  void BeginImage(const std::string& kind, int index, int total, uint64_t bytes, uint32_t segments) override {
    auto& l = table_.line(row_);
    l.kind = kind;
    l.image = index;
    l.images = total;
    l.percent = 0;
    l.rate = 0;
    segments_ = segments;
    rate_.Begin(bytes);
    lastDecile_ = 0;
    table_.Changed(row_, "image " + std::to_string(index) + " of " + std::to_string(total) + " (" + kind + ") " +
                             ProgressDisplay::FormatBytes(bytes));
  }
  void Progress(uint32_t segments, std::chrono::steady_clock::time_point when) override {
    if (segments_ == 0) return;
    auto& l = table_.line(row_);
    rate_.Written(segments, when);
    l.percent = static_cast<int>(uint64_t{segments} * 100 / segments_);
    l.rate = rate_.rate().value_or(0);
    const int decile = l.percent / 10;
    if (decile == lastDecile_) return;
    lastDecile_ = decile;
    std::string text = "image " + std::to_string(l.image) + " of " + std::to_string(l.images) + " (" + l.kind + ") " +
                       std::to_string(l.percent) + "%";
    if (l.rate > 0) text += ", " + FormatRate(l.rate);
    table_.Changed(row_, text);
  }
  void Message(int id, const std::string& text) override {
    table_.line(row_).outcome = text;
    table_.Changed(row_, "message " + std::to_string(id) + ": " + text);
  }
  void Question(int, const std::string& text, bool yes, const char*) override {
    table_.Changed(row_, "question: " + text + " [" + (yes ? "yes" : "no") + "]");
  }
  void Notice(const std::string& text) override { table_.Changed(row_, "notice: " + text); }
  void Dock(const DockReport& report) override {
    auto& l = table_.line(row_);
    l.report = report;
    l.imagesWritten.clear();
    l.dock = DockKind(report);
    l.version = DockVersion(report);
    std::string plan;
    for (const ImagePlan& p : report.plan) {
      if (!plan.empty()) plan += ", ";
      plan += std::string(ImageKindName(p.romType)) + " " + PlanActionName(p.action);
      if (p.action == PlanAction::Write) plan += " " + p.oldVersion + " -> " + p.newVersion;
    }
    table_.Changed(row_, "dock " + DockText(report) + (plan.empty() ? "" : ": " + plan));
  }
  void Imei(const std::string& imei) override {
    table_.line(row_).imei = imei;
    table_.Changed(row_, "IMEI " + imei);
  }
  void ImageWritten(int32_t romType) override {
    auto& l = table_.line(row_);
    if (!l.report) return;
    l.imagesWritten.push_back(romType);
    l.version = DockVersion(AfterWrites(*l.report, l.imagesWritten));
    l.written = WrittenText(*l.report, l.imagesWritten);
    table_.Changed(row_, "written: " + l.written);
  }
  void Result(int id, const std::string& text, int exitStatus) override {
    table_.Changed(row_, "result " + std::to_string(id) + ": " + text + " (exit class " + ExitClassName(exitStatus) + ")");
  }

 private:
  StationTable& table_;
  int row_;
  uint32_t segments_ = 0;
  DownloadRate rate_;
  int lastDecile_ = 0;
};

// A port by its last name ("/dev/serial/by-id/usb-FTDI_x-if00" -> "usb-FTDI_x-if00").
std::string PortShown(const std::string& port) { return port.substr(port.find_last_of("/\\") + 1); }

const ImagePlan* PlanOf(const DockReport& report, int32_t romType) {
  for (const ImagePlan& p : report.plan) {
    if (p.romType == romType && p.action == PlanAction::Write) return &p;
  }
  return nullptr;
}

}  // namespace

std::string DockKind(const DockReport& report) {
  std::string kind = report.emergency ? std::string() : std::string(TargetStackName(report.stackNumber));
  if (kind.empty()) kind = report.model.empty() ? std::string("dock") : report.model;
  return kind;
}

std::string DockVersion(const DockReport& report) {
  return report.emergency ? std::string("EMERGENCY") : report.softwareVersion;
}

std::string DockText(const DockReport& report) {
  const std::string version = DockVersion(report);
  return version.empty() ? DockKind(report) : DockKind(report) + " " + version;
}

DockReport AfterWrites(const DockReport& report, const std::vector<int32_t>& written) {
  DockReport after = report;
  for (int32_t romType : written) {
    const ImagePlan* plan = PlanOf(report, romType);
    if (!plan) continue;
    if (romType == APP_ROM_TYPE) {
      after.softwareVersion = plan->newVersion;
      after.emergency = false;  // a stack written ends the emergency mode
    } else if (romType == RM5200_ROM_TYPE) {
      after.moduleVersion = plan->newVersion;
    }
  }
  return after;
}

std::string WrittenText(const DockReport& report, const std::vector<int32_t>& written) {
  std::string text;
  for (int32_t romType : written) {
    const ImagePlan* plan = PlanOf(report, romType);
    if (!plan) continue;
    const std::string from = plan->oldVersion.empty() ? "?" : plan->oldVersion;
    text += (text.empty() ? "" : ", ") + std::string(ImageKindName(romType)) + " " + from + " -> " + plan->newVersion;
  }
  return text;
}

std::vector<size_t> FitColumns(const std::vector<size_t>& wanted, const std::vector<CutStep>& steps, size_t width) {
  std::vector<size_t> widths = wanted;
  // The line's width: the columns shown and one blank between two of them.
  auto used = [&widths] {
    size_t sum = 0, shown = 0;
    for (size_t w : widths) {
      sum += w;
      shown += w > 0 ? 1 : 0;
    }
    return sum + (shown > 0 ? shown - 1 : 0);
  };
  auto cut = [&](size_t column, size_t floor) {
    const size_t now = used();
    if (now <= width) return;
    size_t& w = widths[column];
    w -= std::min(now - width, w - std::min(floor, w));
  };
  for (const CutStep& step : steps) cut(step.column, step.floor);
  // Then each column to nothing, in the order of its last step: what goes last above goes last here.
  for (size_t i = 0; i < steps.size(); ++i) {
    bool last = true;
    for (size_t j = i + 1; j < steps.size(); ++j) last = last && steps[j].column != steps[i].column;
    if (last) cut(steps[i].column, 0);
  }
  return widths;
}

std::string FitCell(const std::string& text, size_t width) {
  if (width == 0) return {};
  const std::string shown = EscapeControls(text);
  const size_t shownWidth = DisplayWidth(shown);
  if (shownWidth <= width) return shown + std::string(width - shownWidth, ' ');
  const std::string cut = std::string(CutToWidth(shown, width - 1)) + kEllipsis;
  return cut + std::string(width - DisplayWidth(cut), ' ');
}

int StationTable::Row(const std::string& port) {
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].port == port) return static_cast<int>(i);
  }
  Line l;
  l.port = port;
  lines_.push_back(l);
  dirty_ = true;
  return static_cast<int>(lines_.size() - 1);
}

void StationTable::Reset(int row) {
  Line& l = line(row);
  Line kept;
  kept.port = l.port;
  kept.dock = l.dock;
  kept.version = l.version;
  kept.imei = l.imei;
  kept.serial = l.serial;
  kept.written = l.written;
  l = kept;
  dirty_ = true;
}

std::unique_ptr<RunOutput> StationTable::OutputFor(int row) { return std::make_unique<RowOutput>(*this, row); }

void StationTable::Finish(int row, const std::string& outcome, int exitStatus) {
  Line& l = line(row);
  l.outcome = outcome;
  l.exitStatus = exitStatus;
  l.state = "finished";
  dirty_ = true;
}

void StationTable::Changed(int row, const std::string& text) {
  dirty_ = true;
  if (terminal_) return;  // the next redraw shows it
  std::fprintf(out_, "%s: %s\n", EscapeControls(line(row).port).c_str(), EscapeControls(text).c_str());
  std::fflush(out_);
}

void StationTable::Note(const std::string& text) {
  Erase();
  std::fprintf(out_, "%s\n", EscapeControls(text).c_str());
  std::fflush(out_);
  dirty_ = true;
}

size_t StationTable::Width() const {
  if (!terminal_) return kNoCap;
  if (width_ > 0) return width_;
  const size_t columns = platform::TerminalColumns(out_);
  return columns > 0 ? columns : kDefaultWidth;
}

std::vector<std::string> StationTable::Layout(const std::vector<std::string>& header, const std::vector<size_t>& cap,
                                              const std::vector<CutStep>& steps,
                                              const std::vector<std::vector<std::string>>& rows) const {
  std::vector<size_t> columns(header.size(), 0);
  for (size_t i = 0; i < header.size(); ++i) {
    bool any = false;
    size_t wanted = DisplayWidth(header[i]);
    for (const auto& row : rows) {
      any = any || !row[i].empty();
      wanted = std::max(wanted, DisplayWidth(EscapeControls(row[i])));
    }
    // A column no row has a value for (no IMEI or serial known yet) is left out.
    if (any || i + 1 == header.size()) columns[i] = std::min(wanted, cap[i]);
  }
  // On a terminal the line stops one column short of the edge: a line that filled it would make
  // some terminals wrap the cursor, and the redraw would move up one line too few.
  const size_t width = Width();
  const std::vector<size_t> widths = FitColumns(columns, steps, width == kNoCap ? width : width - 1);
  std::vector<std::string> lines;
  auto render = [&](const std::vector<std::string>& cells) {
    std::string text;
    for (size_t i = 0; i < cells.size(); ++i) {
      if (widths[i] == 0) continue;
      if (!text.empty()) text += ' ';
      text += FitCell(cells[i], widths[i]);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    lines.push_back(text);
  };
  render(header);
  for (const auto& row : rows) render(row);
  return lines;
}

void StationTable::Erase() {
  if (!terminal_ || drawnLines_ == 0) return;
  std::fprintf(out_, "\x1b[%dA\r\x1b[J", drawnLines_);
  drawnLines_ = 0;
}

void StationTable::Redraw() {
  if (!terminal_ || !dirty_) return;
  dirty_ = false;
  std::vector<std::vector<std::string>> rows;
  for (const Line& l : lines_) {
    const std::string image = l.images > 0 ? std::to_string(l.image) + "/" + std::to_string(l.images) + " " + l.kind : "";
    const std::string percent = l.percent >= 0 ? std::to_string(l.percent) + "%" : "";
    const std::string rate = l.rate > 0 ? FormatRate(l.rate) : "";
    rows.push_back({PortShown(l.port), l.imei, l.serial, l.dock, l.version, image, percent, rate,
                    l.state, l.outcome});
  }
  const std::vector<std::string> drawn = Layout(kLiveHeader, kLiveCap, kLiveSteps, rows);
  Erase();
  for (const std::string& text : drawn) std::fprintf(out_, "%s\n", text.c_str());
  drawnLines_ = static_cast<int>(drawn.size());
  std::fflush(out_);
}

void StationTable::Summary() {
  if (terminal_) {
    dirty_ = true;
    Redraw();
    drawnLines_ = 0;  // the last table stays
  }
  std::vector<std::vector<std::string>> rows;
  for (const Line& l : lines_) {
    rows.push_back({terminal_ ? PortShown(l.port) : l.port, l.imei, l.serial, l.dock.empty() ? "-" : l.dock, l.version,
                    l.written, l.exitStatus >= 0 ? ExitClassName(l.exitStatus) : "running",
                    l.outcome.empty() ? "no outcome" : l.outcome});
  }
  std::fprintf(out_, "\nsummary:\n");
  for (const std::string& text : Layout(kSummaryHeader, kSummaryCap, kSummarySteps, rows)) {
    std::fprintf(out_, "%s\n", text.c_str());
  }
  std::fflush(out_);
}

}  // namespace corva::cli
