// The History view's table and filter box, as both windows show and read them.
#include "ui_common/history_view.h"

#include <gtest/gtest.h>

#include "strings/string_table.h"

namespace corva::ui {
namespace {

history::RunRecord Finished() {
  history::RunRecord r;
  r.runId = "5f0c7c1e-0000-4000-8000-000000000001";
  r.started = "2026-12-16T02:13:19.123Z";
  r.ended = "2026-12-16T02:15:01.000Z";
  r.station = "BENCH-3";
  r.port = "COM5";
  r.imei = "356938035643809";
  r.model = "CorvaDock+ 2";
  r.stackBefore = "1.0.20";
  r.stackAfter = "1.0.27";
  r.outcome = 149;
  r.outcomeText = "Upgrade has been completed!";
  return r;
}

TEST(HistoryView, ColumnsAndCellsLineUp) {
  const auto columns = HistoryViewColumns();
  EXPECT_EQ(columns, (std::vector<std::string>{"Started", "Port", "IMEI", "Model", "Before \u2192 After", "Outcome",
                                               "Station"}));
  EXPECT_EQ(HistoryViewCells(Finished()),
            (std::vector<std::string>{"2026-12-16 02:13:19 UTC", "COM5", "356938035643809", "CorvaDock+ 2",
                                      "1.0.20 \u2192 1.0.27", "149 Upgrade has been completed!", "BENCH-3"}));
}

TEST(HistoryView, CellsOfEveryKindOfRun) {
  struct Case {
    const char* what;
    void (*change)(history::RunRecord&);
    size_t column;
    std::string cell;
  };
  const Case cases[] = {
      {"nothing written: the version reported", [](history::RunRecord& r) { r.stackAfter.reset(); }, 4, "1.0.20"},
      {"never asked, nothing written", [](history::RunRecord& r) { r.stackBefore.reset(), r.stackAfter.reset(); }, 4,
       ""},
      {"written, before unknown", [](history::RunRecord& r) { r.stackBefore.reset(); }, 4, " \u2192 1.0.27"},
      {"identify only", [](history::RunRecord& r) { r.stackAfter.reset(), r.identifyOnly = true; }, 4,
       "1.0.20 (identify only)"},
      {"identify only, nothing known",
       [](history::RunRecord& r) { r.stackBefore.reset(), r.stackAfter.reset(), r.identifyOnly = true; }, 4,
       "identify only"},
      {"killed: no end", [](history::RunRecord& r) { r.ended.reset(), r.outcome.reset(); }, 5, "unfinished"},
      {"going on, no end even with a number", [](history::RunRecord& r) { r.ended.reset(); }, 5, "unfinished"},
      {"failed", [](history::RunRecord& r) { r.outcome = 142, r.outcomeText = "CorvaDock not found"; }, 5,
       "142 CorvaDock not found"},
      {"number without text", [](history::RunRecord& r) { r.outcome = 142, r.outcomeText.reset(); }, 5, "142"},
      {"no message, a text", [](history::RunRecord& r) { r.outcome.reset(), r.outcomeText = "failed while writing"; },
       5, "failed while writing"},
      {"never reached the loader: no IMEI", [](history::RunRecord& r) { r.imei.reset(); }, 2, ""},
      {"no port", [](history::RunRecord& r) { r.port.reset(); }, 1, ""},
      {"no model", [](history::RunRecord& r) { r.model.reset(); }, 3, ""},
      {"a time of another form as it is", [](history::RunRecord& r) { r.started = "yesterday"; }, 0, "yesterday"},
      {"a time without milliseconds", [](history::RunRecord& r) { r.started = "2026-12-16T02:13:19Z"; }, 0,
       "2026-12-16 02:13:19 UTC"},
  };
  for (const Case& c : cases) {
    history::RunRecord record = Finished();
    c.change(record);
    const auto cells = HistoryViewCells(record);
    ASSERT_EQ(cells.size(), HistoryViewColumns().size()) << c.what;
    EXPECT_EQ(cells[c.column], c.cell) << c.what;
  }
}

TEST(HistoryView, FilterBoxText) {
  using Opt = std::optional<std::string>;
  struct Case {
    std::string text;
    Opt imei, port;
    std::optional<int> outcome;
    std::string why;  // a part of the reason; empty: read
  };
  const Case cases[] = {
      {"", {}, {}, {}, ""},
      {"   ", {}, {}, {}, ""},
      {"imei:356938035643809", "356938035643809", {}, {}, ""},
      {"port:COM5", {}, "COM5", {}, ""},
      {"PORT:com12", {}, "COM12", {}, ""},
      {"port:/dev/ttyUSB0", {}, "/dev/ttyUSB0", {}, ""},
      {"outcome:149", {}, {}, 149, ""},
      {"Outcome:0", {}, {}, 0, ""},
      {"356938035643809", "356938035643809", {}, {}, ""},
      {"com5", {}, "COM5", {}, ""},
      {"comX", {}, "comX", {}, ""},
      {"/dev/ttyUSB1", {}, "/dev/ttyUSB1", {}, ""},
      {" imei:356938035643809\tport:COM5  outcome:149 ", "356938035643809", "COM5", 149, ""},
      {"COM5 356938035643809", "356938035643809", "COM5", {}, ""},
      {"outcome:abc", {}, {}, {}, "not a message number"},
      {"outcome:-1", {}, {}, {}, "not a message number"},
      {"outcome:99999999999", {}, {}, {}, "not a message number"},
      {"imei:", {}, {}, {}, "no value"},
      {"station:BENCH-3", {}, {}, {}, "unknown filter word"},
      {"imei:1 imei:2", {}, {}, {}, "IMEI given twice"},
      {"1 2", {}, {}, {}, "IMEI given twice"},
      {"COM5 port:COM6", {}, {}, {}, "port given twice"},
      {"outcome:1 outcome:2", {}, {}, {}, "outcome given twice"},
  };
  for (const Case& c : cases) {
    std::string why = "left from before";
    const history::RunFilter filter = ParseHistoryFilter(c.text, &why);
    EXPECT_EQ(filter.imei, c.imei) << c.text;
    EXPECT_EQ(filter.port, c.port) << c.text;
    EXPECT_EQ(filter.outcome, c.outcome) << c.text;
    EXPECT_FALSE(filter.since || filter.until || !filter.stations.empty() || filter.limit) << c.text;
    if (c.why.empty()) {
      EXPECT_EQ(why, "") << c.text;
    } else {
      EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
    }
  }
  EXPECT_EQ(ParseHistoryFilter("port:COM5", nullptr).port, "COM5");
}

TEST(HistoryView, WindowRunEnd) {
  struct Case {
    RunEndFacts facts;
    std::string notice;
    std::string text;
    int exitClass;
  };
  const Case cases[] = {
      {{149, true, true, RunEndState::Ended}, "", "Upgrade has been completed!", 0},
      {{146, true, true, RunEndState::Ended}, "", "Upgrade failed. Please reboot your CorvaDock and PC.", 4},
      {{142, false, false, RunEndState::Ended}, "", "CorvaDock not found", 3},
      {{147, false, false, RunEndState::Ended}, "", OneLine(MessageText(147)), 3},
      {{151, false, true, RunEndState::Ended}, "", OneLine(MessageText(151)), 1},
      {{0, true, true, RunEndState::Ended}, "", "failed while writing", 4},
      {{0, true, true, RunEndState::Ended}, "the cable was lost", "the cable was lost", 4},
      // Never an empty text, and a dock up to date is a class of its own.
      {{0, false, true, RunEndState::IdentifyOnly}, "", "identified: nothing written", 0},
      {{0, false, false, RunEndState::Stopped}, "", "stopped before writing: nothing was written", 1},
      {{0, false, true, RunEndState::Ended, true}, "", "nothing written: the dock already runs the package's images", 5},
      {{0, false, true, RunEndState::Ended}, "", "stopped before writing: nothing was written", 1},
  };
  for (const Case& c : cases) {
    const HistoryEnd end = HistoryEndOfRun(c.facts, c.notice);
    EXPECT_EQ(end.messageId, c.facts.messageId);
    EXPECT_EQ(end.outcomeText, c.text) << c.facts.messageId;
    EXPECT_EQ(end.exitClass, c.exitClass) << c.facts.messageId << " " << c.text;
  }
}

}  // namespace
}  // namespace corva::ui
