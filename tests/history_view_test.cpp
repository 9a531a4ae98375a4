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
      {"number without text: the message's own", [](history::RunRecord& r) { r.outcome = 142, r.outcomeText.reset(); },
       5, "142 CorvaDock not found"},
      {"number with an empty text", [](history::RunRecord& r) { r.outcome = 151, r.outcomeText = ""; }, 5,
       "151 Downgrade is not allowed"},
      {"no message, a text", [](history::RunRecord& r) { r.outcome.reset(), r.outcomeText = "failed while writing"; },
       5, "failed while writing"},
      // Rows an earlier version kept with neither: what their exit class says, never an empty cell.
      {"no message, no text, failed while writing",
       [](history::RunRecord& r) { r.outcome.reset(), r.outcomeText.reset(), r.exitClass = 4; }, 5, "failed while writing"},
      {"no message, no text, refused",
       [](history::RunRecord& r) { r.outcome.reset(), r.outcomeText = "", r.exitClass = 1; }, 5, "nothing written"},
      {"no message, no text, no dock",
       [](history::RunRecord& r) { r.outcome.reset(), r.outcomeText.reset(), r.exitClass = 3; }, 5, "no dock: nothing was written"},
      {"no message, no text, identified",
       [](history::RunRecord& r) { r.outcome.reset(), r.outcomeText.reset(), r.exitClass = 0, r.identifyOnly = true; }, 5,
       "identified: nothing written"},
      {"no message, no text, up to date",
       [](history::RunRecord& r) { r.outcome.reset(), r.outcomeText.reset(), r.exitClass = 5; }, 5,
       "nothing written: the dock already runs the package's images"},
      {"no message, no text, no class",
       [](history::RunRecord& r) { r.outcome.reset(), r.outcomeText.reset(), r.exitClass.reset(); }, 5, "nothing written"},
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

// Every end a window's run can have, as its row keeps it: never an empty text.
TEST(HistoryView, WindowRunEnd) {
  DockReport upToDate;
  upToDate.plan = {ImagePlan{RM5200_ROM_TYPE, PlanAction::UpToDate, "2.0.11", "2.0.11", 0},
                   ImagePlan{APP_ROM_TYPE, PlanAction::UpToDate, "1.0.27", "1.0.27", 0}};
  DockReport toWrite;
  toWrite.plan = {ImagePlan{APP_ROM_TYPE, PlanAction::Write, "1.0.20", "1.0.27", 0}};
  DockReport identified = toWrite;
  identified.identifyOnly = true;
  struct Case {
    const char* what;
    RunEndFacts facts;
    std::string notice;
    const DockReport* report;
    int messageId;
    std::string text;
    int exitClass;
  };
  const Case cases[] = {
      {"written", {149, true, true, RunEndState::Ended}, "", &toWrite, 149, "Upgrade has been completed!", 0},
      {"failed", {146, true, true, RunEndState::Ended}, "", &toWrite, 146, "Upgrade failed. Please reboot your CorvaDock and PC.", 4},
      {"not found", {142, false, false, RunEndState::Ended}, "", nullptr, 142, "CorvaDock not found", 3},
      {"no connection", {147, false, false, RunEndState::Ended}, "", nullptr, 147, OneLine(MessageText(147)), 3},
      {"refused", {151, false, true, RunEndState::Ended}, "", &toWrite, 151, OneLine(MessageText(151)), 1},
      {"no message after the switch", {0, true, true, RunEndState::Ended}, "", &toWrite, 0, "failed while writing", 4},
      {"the engine's box after the switch", {0, true, true, RunEndState::Ended}, "the cable was lost", &toWrite, 0,
       "the cable was lost", 4},
      {"the engine's box before the switch", {0, false, true, RunEndState::Ended},
       "Cable connection lost!  Turn off and on modem and Retry again", &toWrite, 0,
       "Cable connection lost!  Turn off and on modem and Retry again", 1},
      {"the same version, the question answered No", {0, false, true, RunEndState::Ended, true}, "", &upToDate, 0,
       "nothing written: the dock already runs BT/Wi-Fi module 2.0.11, stack 1.0.27", 5},
      {"up to date, no report kept", {0, false, true, RunEndState::Ended, true}, "", nullptr, 0,
       "nothing written: the dock already runs the package's images", 5},
      {"no message before the switch, no report", {0, false, true, RunEndState::Ended}, "", nullptr, 0,
       "stopped before writing: nothing was written", 1},
      {"identified, an image to write", {0, false, true, RunEndState::IdentifyOnly}, "", &identified, 0,
       "would write stack 1.0.20 -> 1.0.27", 0},
      {"identified, no report kept", {0, false, true, RunEndState::IdentifyOnly}, "", nullptr, 0,
       "identified: nothing written", 0},
      // A stop says whether the dock may be half written, with no message of its own.
      {"stopped before the switch", {0, false, false, RunEndState::Stopped}, "", nullptr, 0, "stopped before writing", 1},
      {"stopped while writing, after a message", {146, true, true, RunEndState::Stopped}, "the cable was lost", &toWrite, 0,
       "stopped while writing", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HistoryEnd end = HistoryEndOfRun(c.facts, c.notice, c.report);
    EXPECT_EQ(end.messageId, c.messageId);
    EXPECT_EQ(end.outcomeText, c.text);
    EXPECT_EQ(end.exitClass, c.exitClass);
  }
}

}  // namespace
}  // namespace corva::ui
