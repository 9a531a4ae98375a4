// The simulator's fault rules: how they are written and when they fire.
#include <gtest/gtest.h>

#include "sim/fault_plan.h"

namespace corva::sim {
namespace {

// Checks the parser against a table of rule texts, then builds plans from parsed rules and calls
// Strike again and again. Pattern turns those calls into a string, x for a firing and a dot for
// none, so the moment of each firing can be compared. The tests that strike assert the parse
// first, since the plan is built from its result.
TEST(SimFaultPlan, ParsesRulesAndNamesWhatIsWrong) {
  struct Case {
    const char* spec;
    const char* error;  // "" when valid
    FaultKind kind;
    const char* step;
    int count;
    double rate;
    int after;
    int64_t arg;
  };
  const Case cases[] = {
      {"drop", "", FaultKind::Drop, "", 1, -1, 0, -1},
      {"drop@write:rate=0.25", "", FaultKind::Drop, "write", 1, 0.25, 0, -1},
      {"seg-error@write:after=2,arg=0,count=3", "", FaultKind::SegError, "write", 3, -1, 2, 0},
      {"loader-error@setup:arg=0xC9,count=all", "", FaultKind::LoaderError, "setup", -1, -1, 0, 0xC9},
      {"hangup@boot-app:arg=never", "", FaultKind::HangUp, "boot-app", 1, -1, 0, -1},
      {"no-return@boot-loader", "", FaultKind::NoReturn, "boot-loader", 1, -1, 0, -1},
      {"blink@boot-loader:arg=400", "", FaultKind::Blink, "boot-loader", 1, -1, 0, 400},
      {"explode", "unknown fault 'explode'"},
      {"drop@nowhere", "unknown step 'nowhere'"},
      {"drop:count=0", "count must be a positive number or 'all'"},
      {"drop:rate=2", "rate must lie in [0, 1]"},
      {"drop:after=-1", "after must be a number >= 0"},
      {"drop:colour=red", "unknown key 'colour'"},
      {"drop:count", "expected key=value in 'count'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    // A fresh rule for each row, so fields the text leaves out show the parser's defaults and not
    // the values of the row before.
    FaultRule rule;
    EXPECT_EQ(ParseFaultRule(c.spec, &rule), c.error);
    if (*c.error != '\0') continue;
    EXPECT_EQ(rule.kind, c.kind);
    EXPECT_EQ(rule.step, c.step);
    EXPECT_EQ(rule.count, c.count);
    EXPECT_EQ(rule.rate, c.rate);
    EXPECT_EQ(rule.after, c.after);
    EXPECT_EQ(rule.arg, c.arg);
  }
}

// Each Strike moves the plan's counters on, so a second call on the same plan continues where the
// first ended.
std::string Pattern(FaultPlan& plan, FaultKind kind, const char* step, int n) {
  std::string fired;
  for (int i = 0; i < n; ++i) fired += plan.Strike(kind, step) ? 'x' : '.';
  return fired;
}

TEST(SimFaultPlan, CountsAfterAndStepDecideWhenARuleFires) {
  FaultRule rule;
  ASSERT_EQ(ParseFaultRule("drop@write:after=2,count=3", &rule), "");
  FaultPlan plan({rule});
  EXPECT_EQ(plan.Strike(FaultKind::Drop, "setup"), nullptr);   // another step
  EXPECT_EQ(plan.Strike(FaultKind::Silence, "write"), nullptr);  // another kind
  // The two calls above did not use up the `after` count: two dots, three firings, then nothing
  // for the last three of eight.
  EXPECT_EQ(Pattern(plan, FaultKind::Drop, "write", 8), "..xxx...");
  EXPECT_EQ(plan.Fired(FaultKind::Drop), 3);
}

TEST(SimFaultPlan, RatesFollowTheSeed) {
  FaultRule rule;
  ASSERT_EQ(ParseFaultRule("corrupt:rate=0.3", &rule), "");
  FaultPlan a({rule}, 5), b({rule}, 5), c({rule}, 6);
  const std::string pa = Pattern(a, FaultKind::Corrupt, "ggmr", 200);
  EXPECT_EQ(pa, Pattern(b, FaultKind::Corrupt, "ggmr", 200));
  EXPECT_NE(pa, Pattern(c, FaultKind::Corrupt, "ggmr", 200));
  const auto hits = std::count(pa.begin(), pa.end(), 'x');
  // 200 strikes at 0.3 give about 60 hits with a spread near 6.5, so the bounds lie almost four
  // spreads away.
  EXPECT_GT(hits, 35);
  EXPECT_LT(hits, 85);
}

}  // namespace
}  // namespace corva::sim
