// The fault soak in CI: the seeds that once found faults in the engine, a quick sweep of fresh
// seeds, and proof that the soak's checks catch what they claim to. `./run soak N` runs N seeds.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "support/run_harness.h"
#include "support/soak.h"

namespace corva {
namespace {

using test::DrawSoakPlan;
using test::RunSoak;

TEST(Soak, SeedsThatFoundFaultsNowEndCleanly) {
  struct Case {
    uint64_t seed;
    const char* found;
    // The faults the seed draws: if the draw changes, the seeds must be found again.
    std::vector<std::string> faults;
  };
  const std::vector<Case> cases = {
      {220, "EMERGENCY stack, then a module of the dock's own version: waited for a switch never sent",
       {"delay:count=2,arg=2500", "delay@write:rate=0.16,after=2,arg=125000", "corrupt@hwver", "header-crc@write:after=1"}},
      {440, "the same, after a hang-up of the port",
       {"hangup@at:after=4,arg=30000", "header-crc@module-setup:rate=0.03", "seg-error@write:rate=0.25,arg=2"}},
      {506, "\"+RM5200START\" lost after the module's finish: nothing guarded the wait",
       {"drop@rm5200start", "loader-error@setup:arg=255"}},
      {4060, "the same, lost at random", {"seg-error@write:after=2,arg=3", "no-return@boot-app:after=5", "drop@rm5200start:rate=0.27"}},
      {4199, "a loader answering ERROR to every \"AT+UPGRADE\\r\": asked for ever",
       {"seg-error@write:count=3,after=5,arg=1", "echo-letter@module-write:count=all,after=2", "error@upgrade:count=all",
        "drop@upapp:count=3"}},
      {6427, "the same for a stack after the module",
       {"seg-error@write:count=2,arg=2", "error@upgrade:count=all", "no-return@boot-loader:count=3,after=2",
        "silence@cbcl:rate=0.15"}},
      {3032, "the \"OK\" after \"+BTVER: \" damaged: nothing guarded the wait",
       {"seg-error@module-write:rate=0.27,arg=6", "drop:rate=0.05", "silence@cbcd:rate=0.23", "corrupt@btver:count=3"}},
      {7306, "a module answering ERROR to every \"at+wupgstart\\r\": asked for ever",
       {"drop@at:rate=0.03", "header-crc@setup:rate=0.28,after=1", "error@wupgstart:count=all"}},
      {11852, "port lost at the module's rate change: the module stood in the sequence twice, the stack never",
       {"hangup@at:rate=0.16,arg=2500", "loader-error@module-write:count=all,after=4,arg=0"}},
      {58706, "the same", {"echo-letter@module-write:count=2,after=3", "hangup@at:rate=0.28,after=1,arg=5000"}},
      {80332, "the same", {"hangup@at:count=2,after=1,arg=5000", "body-crc@module-setup:rate=0.30,after=5"}},
  };
  for (const auto& c : cases) {
    const auto plan = DrawSoakPlan(c.seed);
    ASSERT_EQ(plan.faults, c.faults) << "seed " << c.seed << " draws another run now: find the seeds again";
    const auto result = RunSoak(plan);
    EXPECT_TRUE(result.ok) << c.found << "\n" << plan.Describe() << "\n" << result.failure;
  }
}

// CORVA_SOAK_RUNS sets how many (300 by default, a few seconds).
TEST(Soak, QuickSweep) {
  const char* runs = std::getenv("CORVA_SOAK_RUNS");
  const uint64_t count = runs ? std::strtoull(runs, nullptr, 10) : 300;
  int successes = 0;
  for (uint64_t seed = 1; seed <= count; ++seed) {
    const auto plan = DrawSoakPlan(seed);
    const auto result = RunSoak(plan);
    EXPECT_TRUE(result.ok) << plan.Describe() << "\n" << result.failure;
    successes += result.outcome == IDS_UPGRADE_COMPLETE_2 || result.outcome == IDS_BOOT_UPGRADE_COMPLETE;
  }
  // The draw still leads most runs into a download, where the faults matter most.
  EXPECT_GT(successes, static_cast<int>(count / 5));
}

// One window runs one plan after another: each run ends as it would on a fresh engine, whatever
// the run before it left (a dock lost in its loader, a module half-way, a refusal).
TEST(Soak, ARunsOutcomeNeverDependsOnTheRunBeforeIt) {
  const char* runs = std::getenv("CORVA_SOAK_RUNS");
  const uint64_t count = runs ? std::strtoull(runs, nullptr, 10) / 5 : 60;
  for (uint64_t seed = 1; seed <= count; ++seed) {
    const auto previous = DrawSoakPlan(seed);
    auto plan = DrawSoakPlan(seed + 1000);
    plan.fixedPort = seed % 2 == 0;  // a fixed port skips the search, which would hide a stale state
    const auto alone = RunSoak(plan);
    const auto after = test::RunSoakAfter(previous, plan);
    EXPECT_TRUE(after.ok) << after.failure;
    EXPECT_EQ(after.outcome, alone.outcome) << "after: " << previous.Describe() << "\nrun: " << plan.Describe();
    EXPECT_EQ(after.flashed, alone.flashed) << "after: " << previous.Describe() << "\nrun: " << plan.Describe();
  }
}

// Whether a fault rule counts the commands of the port search: the dock's probes ("AT\r",
// "at+hwver\r") or every command. The fast search sends fewer probes, so under such a rule the two
// profiles would meet docks whose faults strike at different commands: another run, not the same
// run sooner.
bool CountsTheSearchsProbes(const std::string& rule) {
  const size_t at = rule.find('@');
  if (at == std::string::npos) return true;  // every step
  const std::string step = rule.substr(at + 1, rule.find(':', at) - at - 1);
  return step == "at" || step == "hwver";
}

bool IsSuccess(int id) {
  return id == IDS_UPGRADE_COMPLETE_2 || id == IDS_BOOT_UPGRADE_COMPLETE || id == IDS_UPGRADE_COMPLETE_REBOOT ||
         id == IDS_UPGRADE_COMPLETE_REBOOT_318VK;
}

// One plan under both profiles. '=' when they end alike, '+' when the fast profile ends better
// (a success where the described timing fails), '-' when it ends worse or a run broke a property;
// `why` says how they differed.
char CompareProfiles(test::SoakPlan plan, int64_t* savedMs, std::string* why) {
  plan.profile = ConnectionProfile::Described;
  const auto described = RunSoak(plan);
  plan.profile = ConnectionProfile::Fast;
  const auto fast = RunSoak(plan);
  *savedMs = (described.elapsed - fast.elapsed).count();
  why->clear();
  if (!described.ok) *why += "described: " + described.failure + "; ";
  if (!fast.ok) *why += "fast: " + fast.failure + "; ";
  const bool alike = fast.outcome == described.outcome && fast.flashed == described.flashed;
  if (!alike) {
    *why += "described " + std::to_string(described.outcome) + " (" + std::to_string(described.flashed.size()) +
            " images), fast " + std::to_string(fast.outcome) + " (" + std::to_string(fast.flashed.size()) + " images)";
  }
  char verdict = '=';
  if (!described.ok || !fast.ok) {
    verdict = '-';
  } else if (!alike) {
    verdict = IsSuccess(fast.outcome) && !IsSuccess(described.outcome) ? '+' : '-';
  }
  if (!why->empty()) *why = plan.Describe() + (plan.fixedPort ? " (fixed port): " : ": ") + *why;
  return verdict;
}

// The module phase's plans: a module whose loader start or version question uses up its retries
// (or nearly), a slow module loader, with the stack's loader at 460800 or at 115200 behind it.
std::vector<test::SoakPlan> ModulePhasePlans() {
  std::vector<test::SoakPlan> plans;
  const std::vector<std::vector<std::string>> faults = {
      {"error@wupgstart:count=9"}, {"error@wupgstart:count=10"}, {"delay@wupgstart:arg=9500"},
      {"silence@wupgstart:count=9"}, {"silence@btver:count=4"}, {"silence@btver:count=5"},
      {"error@btver:count=5"},      {"error@uartconfig:count=6"}, {"silence@wupg:count=3"},
  };
  uint64_t seed = 900000;
  for (const auto& f : faults) {
    for (const int loaderRate : {460800, 115200}) {
      for (const bool boot : {false, true}) {
        test::SoakPlan plan;
        plan.seed = ++seed;
        plan.device.latencyMs = 1;
        plan.device.loaderAppBaud = loaderRate;
        plan.device.reenumerateBootLoader = boot;
        plan.entries = {{"rm5200.zip", test::ModuleArchive()},
                        {"stack.bin", test::MeridoxStack("1.0.27", 100000, 11, boot ? "4.0.0" : "3.0.0")}};
        if (boot) plan.entries.push_back({"boot0.bin", test::MeridoxBootloader("4.0.0", 60000)});
        plan.faults = f;
        plan.fixedPort = seed % 2 == 0;
        plan.answers = {IDYES, IDYES, IDYES};
        plans.push_back(plan);
      }
    }
  }
  return plans;
}

// The fast connection profile only leaves out waits: every plan ends under it as under the
// described timing, or better (a success where the described timing fails). The plans: the
// soak's draw, a plan whose faults count the search's probes on the dock's fixed port (no search,
// so both profiles meet the same dock; the reopen during the loader switch still differs), every
// other through the search; the drop plans (DrawDropPlan), half through the search; and the
// module phase's plans above. CORVA_PROFILE_SEEDS sets how many of the draw (2000 by default,
// 200 in a sanitizer's build; an eighth as many drop plans), shared by CORVA_PROFILE_JOBS
// processes (2).
TEST(Soak, TheFastProfileEndsEveryPlanAsTheDescribedOne) {
  const char* runs = std::getenv("CORVA_PROFILE_SEEDS");
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr uint64_t kDefaultSeeds = 200;  // the sanitizers' builds run many times slower
#else
  constexpr uint64_t kDefaultSeeds = 2000;
#endif
  const uint64_t count = runs ? std::strtoull(runs, nullptr, 10) : kDefaultSeeds;
  const uint64_t drops = count / 8;
  const auto modulePlans = ModulePhasePlans();
  const uint64_t total = count + drops + modulePlans.size();
  const auto planAt = [&](uint64_t i, bool* searched) {
    test::SoakPlan plan;
    if (i < count) {
      plan = DrawSoakPlan(i + 1);
      plan.fixedPort = std::any_of(plan.faults.begin(), plan.faults.end(), CountsTheSearchsProbes);
    } else if (i < count + drops) {
      plan = test::DrawDropPlan(i - count + 1);
      plan.fixedPort = (i - count) % 2 == 1;
    } else {
      plan = modulePlans[i - count - drops];
    }
    *searched = !plan.fixedPort;
    return plan;
  };
  const char* jobs = std::getenv("CORVA_PROFILE_JOBS");  // processes at once (2)
  const int processes = jobs ? std::max(1, std::atoi(jobs)) : 2;
  // Each child writes "S" (a plan through the search) or "F" (fixed port), the virtual time saved,
  // the verdict and what differed, a line per plan.
  std::vector<std::pair<pid_t, FILE*>> children;
  for (int job = 0; job < processes; ++job) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      FILE* out = fdopen(fds[1], "w");
      for (uint64_t i = static_cast<uint64_t>(job); i < total; i += processes) {
        bool searched = false;
        int64_t saved = 0;
        std::string why;
        const char verdict = CompareProfiles(planAt(i, &searched), &saved, &why);
        std::fprintf(out, "%c %lld %c %s\n", searched ? 'S' : 'F', static_cast<long long>(saved), verdict, why.c_str());
      }
      std::fclose(out);
      _exit(0);
    }
    close(fds[1]);
    children.emplace_back(pid, fdopen(fds[0], "r"));
  }
  uint64_t compared = 0, searched = 0;
  int64_t savedMs = 0;
  std::vector<std::string> worse, better;
  for (auto& [pid, in] : children) {
    char kind = 0, verdict = 0;
    long long saved = 0;
    char rest[4096];
    while (std::fscanf(in, " %c %lld %c", &kind, &saved, &verdict) == 3 && std::fgets(rest, sizeof rest, in) != nullptr) {
      ++compared;
      searched += kind == 'S';
      savedMs += saved;
      std::string why = rest;
      while (!why.empty() && why.back() == '\n') why.pop_back();
      while (!why.empty() && why.front() == ' ') why.erase(0, 1);
      if (verdict == '-') worse.push_back(why);
      if (verdict == '+') better.push_back(why);
    }
    std::fclose(in);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a comparing process died";
  }
  EXPECT_EQ(compared, total);
  for (const auto& d : worse) ADD_FAILURE() << d;
  for (const auto& d : better) std::printf("the fast profile ends better: %s\n", d.c_str());
  // Most plans go through the search, and the fast profile waits less over all of them.
  EXPECT_GT(searched, total / 2);
  EXPECT_GT(savedMs, 0);
  std::printf("%llu plans compared (%llu through the search, %llu drop plans, %zu of the module phase), %zu ended "
              "better under the fast profile, %.0f s of virtual time saved\n",
              static_cast<unsigned long long>(compared), static_cast<unsigned long long>(searched),
              static_cast<unsigned long long>(drops), modulePlans.size(), better.size(),
              static_cast<double>(savedMs) / 1000);
}

// Every drop plan's oracle on a quick sweep: a dock that comes back is upgraded (149, every image
// byte for byte), one that does not ends with a failure. CORVA_DROP_SEEDS sets how many (300).
TEST(Soak, ADockThatComesBackIsUpgradedAfterEveryDrop) {
  const char* runs = std::getenv("CORVA_DROP_SEEDS");
  const uint64_t count = runs ? std::strtoull(runs, nullptr, 10) : 300;
  int upgraded = 0, failedWhileWriting = 0;
  for (uint64_t seed = 1; seed <= count; ++seed) {
    auto plan = test::DrawDropPlan(seed);
    plan.fixedPort = seed % 2 == 0;
    const auto result = RunSoak(plan);
    EXPECT_TRUE(result.ok) << plan.Describe() << "\n" << result.failure;
    upgraded += plan.oracle == test::SoakOracle::Upgraded;
    failedWhileWriting += plan.oracle == test::SoakOracle::Fails && result.outcomeClass == 4;
  }
  // Both kinds of dock are drawn, and a dock lost after its switch is said to have failed while
  // being written.
  EXPECT_GT(upgraded, static_cast<int>(count / 2));
  EXPECT_GT(failedWhileWriting, 0);
}

// Drop plans of docks that keep the contract and once ended 145 or 146 under the described
// timing: its reopens during a loader switch alternate their rate, each one at the rate the loader
// does not listen at was followed by an expiry that spent one of the run's ten switch retries, and
// the run gave up with the loader there. Under both profiles each must end 149 now.
TEST(Soak, DropSeedsThatSpentTheSwitchRetriesNowEndUpgraded) {
  struct Case {
    uint64_t seed;
    const char* found;
    std::vector<std::string> faults;  // as in SeedsThatFoundFaultsNowEndCleanly
  };
  const std::vector<Case> cases = {
      {5372422, "three drops in the bootloader's switch spent nine retries, the stack's switch the tenth: 146",
       {"hangup@upapp:count=2,after=1,arg=2500", "hangup@upboot:count=2,after=1,arg=5000",
        "hangup@loader-ready:count=1,arg=5000"}},
      {5725497, "the same after the module",
       {"hangup@upboot:count=2,after=1,arg=5000", "hangup@loader-ready:count=1,arg=5000",
        "hangup@upapp:count=1,after=1,arg=1000"}},
      {38861, "two rules on \"AT+UPBOOT\\r\": five drops in the bootloader's switch spent all ten: 145",
       {"hangup@upboot:count=2,after=2,arg=5000", "hangup@loader-ready:count=1,arg=5000",
        "hangup@upboot:count=2,after=1,arg=5000"}},
      {88183, "the same, a loader slow to boot",
       {"hangup@upboot:count=2,after=1,arg=100", "hangup@loader-ready:count=2,arg=5000",
        "hangup@upboot:count=2,after=2,arg=5000"}},
      {89726, "the same",
       {"hangup@upboot:count=2,after=1,arg=5000", "hangup@upboot:count=2,after=1,arg=100",
        "hangup@loader-ready:count=1,arg=5000"}},
  };
  for (const auto& c : cases) {
    auto plan = test::DrawDropPlan(c.seed);
    ASSERT_EQ(plan.faults, c.faults) << "seed " << c.seed << " draws another run now: find the seeds again";
    EXPECT_EQ(plan.oracle, test::SoakOracle::Upgraded) << plan.Describe();
    for (const ConnectionProfile profile : {ConnectionProfile::Described, ConnectionProfile::Fast}) {
      plan.profile = profile;
      const auto result = RunSoak(plan);
      EXPECT_TRUE(result.ok) << ConnectionProfileName(profile) << ": " << c.found << "\n"
                             << plan.Describe() << "\n" << result.failure;
      EXPECT_EQ(result.outcome, IDS_UPGRADE_COMPLETE_2) << ConnectionProfileName(profile) << ": " << plan.Describe();
    }
  }
}

// A second drop in the same stack loader switch, after a reopen had succeeded, on the dock's
// fixed port: the loader came back and was never reopened.
TEST(Soak, ASecondDropInTheSameSwitchIsRiddenOver) {
  auto plan = DrawSoakPlan(1471);
  plan.fixedPort = true;
  const auto result = RunSoak(plan);
  EXPECT_TRUE(result.ok) << plan.Describe() << "\n" << result.failure;
  EXPECT_EQ(result.outcome, IDS_UPGRADE_COMPLETE_2) << plan.Describe();
}

// A loader that answers the finish with RC_OK without completing the image: the engine cannot
// tell, and reports success, which the soak must refuse.
TEST(Soak, CatchesASuccessWithoutItsImage) {
  test::SoakPlan plan;
  plan.seed = 1;
  plan.device.latencyMs = 1;
  plan.entries = {{"stack.bin", test::MeridoxStack("1.0.27", 100000)}};
  plan.faults = {"loader-error@finish:arg=0xC0"};
  const auto result = RunSoak(plan);
  EXPECT_EQ(result.outcome, IDS_UPGRADE_COMPLETE_2);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.failure.find("success 149"), std::string::npos) << result.failure;

  plan.faults.clear();  // the same run with an honest loader passes
  const auto honest = RunSoak(plan);
  EXPECT_TRUE(honest.ok) << honest.failure;
  EXPECT_EQ(honest.flashed, std::vector<sim::ImageKind>{sim::ImageKind::App});
}

}  // namespace
}  // namespace corva
