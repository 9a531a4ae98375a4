// The run that left its dock half written, as a later run that finds no dock tells of it: which
// rows count, which are passed over, and what the hint says.
#include <gtest/gtest.h>

#include "ui_common/interrupted_run.h"
#include "ui_common/port_hints.h"

namespace corva::ui {
namespace {

using history::RunRecord;

RunRecord Row(const std::string& id, std::optional<int> exitClass, bool dock = true) {
  RunRecord r;
  r.runId = id;
  r.started = "2027-01-03T16:41:12.975Z";
  if (exitClass) {
    r.ended = "2027-01-03T16:41:17.668Z";
    r.exitClass = exitClass;
  }
  if (dock) r.model = "MERIDOX";
  return r;
}

RunRecord Stopped() {
  RunRecord r = Row("stopped", 4);
  r.port = "/dev/ttyUSB0";
  r.imei = "356938035643809";
  r.outcomeText = "stopped while writing";
  return r;
}

RunRecord Killed() {
  RunRecord r = Row("killed", std::nullopt);
  r.imei = "356938035643809";
  return r;
}

TEST(InterruptedRun, TheNewestRunThatReachedADockDecides) {
  struct Case {
    const char* name;
    std::vector<RunRecord> newestFirst;
    const char* found;  // the run id found, or nullptr
  };
  const Case cases[] = {
      {"no run at all", {}, nullptr},
      {"stopped while writing", {Stopped()}, "stopped"},
      {"failed while writing (146)", {Row("failed", 4)}, "failed"},
      {"killed during the download: unfinished with the IMEI", {Killed()}, "killed"},
      {"killed before the loader: unfinished, the dock identified", {Row("early", std::nullopt)}, nullptr},
      {"written since", {Row("written", 0), Stopped()}, nullptr},
      {"refused since", {Row("refused", 1), Stopped()}, nullptr},
      {"runs that found no dock since", {Row("none", 3, false), Row("none2", 3, false), Stopped()}, "stopped"},
      {"a run still searching since", {Row("searching", std::nullopt, false), Stopped()}, "stopped"},
      {"the run asking is passed over", {Row("own", 0), Stopped()}, "stopped"},
      {"written before", {Stopped(), Row("written", 0)}, "stopped"},
  };
  for (const Case& c : cases) {
    const auto run = InterruptedRun(c.newestFirst, "own");
    if (c.found == nullptr) {
      EXPECT_FALSE(run.has_value()) << c.name;
    } else {
      ASSERT_TRUE(run.has_value()) << c.name;
      EXPECT_EQ(run->runId, c.found) << c.name;
    }
  }
}

TEST(InterruptedRun, TheHintSaysWhenWhereWhichDockAndWhatToDo) {
  struct Case {
    const char* name;
    RunRecord run;
    const char* says;
  };
  RunRecord noPort = Row("failed", 4);
  noPort.outcomeText = "Upgrade failed. Please reboot your CorvaDock and PC.";
  const Case cases[] = {
      {"stopped", Stopped(),
       "The last run on this PC, at 2027-01-03 16:41:17 UTC on /dev/ttyUSB0, left the dock with IMEI 356938035643809 "
       "half written (stopped while writing). "},
      {"killed", Killed(),
       "The last run on this PC, at 2027-01-03 16:41:12 UTC, left the dock with IMEI 356938035643809 half written "
       "(the program ended before the run did). "},
      {"failed, no port or IMEI known", noPort,
       "The last run on this PC, at 2027-01-03 16:41:17 UTC, left the dock half written (Upgrade failed. Please "
       "reboot your CorvaDock and PC.). "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InterruptedRunHint(c.run), std::string(c.says) + LeftInLoaderAdvice()) << c.name;
  }
  EXPECT_TRUE(MayBeLeftInLoader(IDS_CORVADOCK_NOT_FOUND));
  EXPECT_TRUE(MayBeLeftInLoader(IDS_CONNECTION_FAIL));
  EXPECT_FALSE(MayBeLeftInLoader(IDS_UPGRADE_COMPLETE_2));
  EXPECT_FALSE(MayBeLeftInLoader(IDS_MULTIPLE_CORVADOCK));
}

}  // namespace
}  // namespace corva::ui
