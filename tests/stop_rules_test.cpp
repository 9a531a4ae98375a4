// What Ctrl+C, SIGTERM and SIGHUP do to a run, for a single run and each dock of a station alike.
#include <gtest/gtest.h>

#include "cli/stop_rules.h"

namespace corva::cli {
namespace {

TEST(StopRules, OneCtrlCStopsBeforeTheSwitchTwoWhileWritingATerminationAlways) {
  struct Case {
    const char* name;
    StopCount requests;
    bool switchSent;
    RunStop action;
    bool newRuns;
  };
  const Case cases[] = {
      {"nothing asked, before the switch", {0, false}, false, RunStop::GoOn, true},
      {"nothing asked, writing", {0, false}, true, RunStop::GoOn, true},
      {"first Ctrl+C before the switch", {1, false}, false, RunStop::StopNow, false},
      {"first Ctrl+C while writing", {1, false}, true, RunStop::WarnAndGoOn, false},
      {"second Ctrl+C while writing", {2, false}, true, RunStop::StopNow, false},
      {"many Ctrl+C while writing", {5, false}, true, RunStop::StopNow, false},
      {"SIGTERM or SIGHUP before the switch", {0, true}, false, RunStop::StopNow, false},
      {"SIGTERM or SIGHUP while writing", {0, true}, true, RunStop::StopNow, false},
      {"a termination after a warned Ctrl+C", {1, true}, true, RunStop::StopNow, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunStopAfter(c.requests, c.switchSent), c.action) << c.name;
    EXPECT_EQ(StartsNewRuns(c.requests), c.newRuns) << c.name;
  }
}

TEST(StopRules, AStopSaysWhetherItCameWhileWriting) {
  EXPECT_STREQ(StoppedOutcomeText(OutcomeClass::WriteFailed), "stopped while writing");
  EXPECT_STREQ(StoppedOutcomeText(OutcomeClass::Refused), "stopped before writing");
  const std::string warning = StopWarning();
  EXPECT_NE(warning.find("leaves it in its loader"), std::string::npos) << warning;
  EXPECT_NE(warning.find("Ctrl+C again"), std::string::npos) << warning;
}

}  // namespace
}  // namespace corva::cli
