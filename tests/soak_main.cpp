// corva-soak: the fault soak from the command line (`./run soak [N]`).
//
//   corva-soak [--count N] [--first SEED] [--jobs J]   runs seeds FIRST .. FIRST+N-1 in J processes
//   corva-soak --show SEED                             one seed: its plan, the whole trace, the verdict
//   --fast, --fixed-port                               the fast connection profile; no port search
//   --drops                                            drop plans (a port that drops and comes back,
//                                                      or not) with their oracle, instead of the draw
//   --verdicts FILE                                    each seed's verdict, a line per seed in order,
//                                                      to compare two builds run for run
//
// Each seed is a whole run of its own (support/soak.h). Every run's verdict comes back to the
// parent over a pipe; a process that dies takes the seed it was running with it into the report.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "support/soak.h"

namespace {

using corva::test::DrawSoakPlan;
using corva::test::RunSoak;

// Spreads a range of seeds over forked processes and gathers their verdicts into one report. Each
// child runs its share and writes text lines to a pipe; the parent polls the pipes, Take adds the
// lines to Totals, and once the pipes are closed the exit states are collected. PlanOf is the one
// way from a seed and the options to a plan, so a child, `--show` and the report on a dead process
// all build it alike. The lines written in Child and parsed in Take are one format and must change
// together.
struct Options {
  uint64_t first = 1;
  uint64_t count = 1000;
  int jobs = 2;
  uint64_t showSeed = 0;
  bool fast = false;
  bool fixedPort = false;
  bool drops = false;
  std::string verdicts;
};

corva::test::SoakPlan PlanOf(uint64_t seed, const Options& o) {
  auto plan = o.drops ? corva::test::DrawDropPlan(seed) : DrawSoakPlan(seed);
  if (o.fast) plan.profile = corva::ConnectionProfile::Fast;
  // The option can fix the port but never frees one that the plan itself has fixed.
  plan.fixedPort = plan.fixedPort || o.fixedPort;
  return plan;
}

int Show(uint64_t seed, const Options& o) {
  const auto plan = PlanOf(seed, o);
  std::printf("%s\n", plan.Describe().c_str());
  const auto result = RunSoak(plan, [](const std::string& line) { std::fputs(line.c_str(), stdout); });
  std::printf("outcome %d after %.1f s of virtual time: %s\n", result.outcome,
              static_cast<double>(result.elapsed.count()) / 1000, result.ok ? "ok" : result.failure.c_str());
  return result.ok ? 0 : 1;
}

// A child: runs its share of the seeds and writes "start SEED" before and one verdict line after
// each: "SEED OK OUTCOME ELAPSED_MS FIRED FLASHED CLASS\tFAILURE\tPLAN".
void Child(const Options& o, int job, int fd) {
  FILE* out = fdopen(fd, "w");
  // Seeds are dealt in turn: with 5 seeds and 2 jobs, job 0 runs offsets 0, 2 and 4 and job 1 runs
  // 1 and 3. A job numbered beyond the count runs nothing.
  for (uint64_t i = static_cast<uint64_t>(job); i < o.count; i += static_cast<uint64_t>(o.jobs)) {
    const uint64_t seed = o.first + i;
    std::fprintf(out, "start %" PRIu64 "\n", seed);
    // Output to a pipe is buffered, so without this flush a crash would take the start line with
    // it and the parent could not name the seed.
    std::fflush(out);
    const auto plan = PlanOf(seed, o);
    const auto r = RunSoak(plan);
    std::string flashed;
    for (const auto kind : r.flashed) flashed += corva::sim::ImageKindName(kind)[0];
    // The "-" keeps the images field from being empty; otherwise the parser would skip the class
    // number in its place. The plan is added only for failures.
    std::fprintf(out, "%" PRIu64 " %d %d %lld %d %s %d\t%s\t%s\n", seed, r.ok ? 1 : 0, r.outcome,
                 static_cast<long long>(r.elapsed.count()), r.faultsFired, flashed.empty() ? "-" : flashed.c_str(),
                 r.outcomeClass, r.failure.c_str(), r.ok ? "" : plan.Describe().c_str());
    std::fflush(out);
  }
  std::fclose(out);
}

struct Totals {
  uint64_t runs = 0;
  uint64_t failed = 0;
  uint64_t faultsFired = 0;
  long long maxElapsedMs = 0;
  uint64_t maxElapsedSeed = 0;
  long long sumElapsedMs = 0;
  std::map<int, uint64_t> outcomes;
  std::map<int, uint64_t> classes;  // SoakOutcomeClass: runs
  std::vector<std::string> failures;
  std::map<uint64_t, std::string> verdicts;  // seed: "OUTCOME ELAPSED_MS FIRED FLASHED"
};

// Handles one line without its line end. `running` holds the seed a child is working on, set by
// its start line and reset to 0 by its verdict.
void Take(const std::string& line, Totals& t, uint64_t* running) {
  if (line.rfind("start ", 0) == 0) {
    *running = std::strtoull(line.c_str() + 6, nullptr, 10);
    return;
  }
  uint64_t seed = 0;
  int ok = 0, outcome = 0, fired = 0, outcomeClass = -1;
  long long elapsed = 0;
  // The skipped %*s is not counted, so a full line gives 6. A line without the class still passes
  // with 5 and is counted under class -1.
  if (std::sscanf(line.c_str(), "%" SCNu64 " %d %d %lld %d %*s %d", &seed, &ok, &outcome, &elapsed, &fired,
                  &outcomeClass) < 5) {
    return;
  }
  ++t.classes[outcomeClass];
  *running = 0;
  ++t.runs;
  t.faultsFired += static_cast<uint64_t>(fired);
  t.sumElapsedMs += elapsed;
  if (elapsed > t.maxElapsedMs) {
    t.maxElapsedMs = elapsed;
    t.maxElapsedSeed = seed;
  }
  ++t.outcomes[outcome];
  // Keeps the line up to the first tab, from the seed to the class. The map is sorted by seed, so
  // the file written later is in seed order however the children finish.
  t.verdicts[seed] = line.substr(0, line.find('\t'));
  if (!ok) {
    ++t.failed;
    const size_t tab = line.find('\t');
    t.failures.push_back("seed " + std::to_string(seed) + ": " + line.substr(tab + 1));
  }
  // Progress goes to stderr, which leaves stdout to the report.
  if (t.runs % 1000 == 0) std::fprintf(stderr, "  %" PRIu64 " runs, %" PRIu64 " failed\n", t.runs, t.failed);
}

int Soak(const Options& o) {
  const auto started = std::chrono::steady_clock::now();
  struct Job {
    pid_t pid;
    int fd;
    std::string pending;
    uint64_t running = 0;
    bool open = true;
  };
  std::vector<Job> jobs;
  // Output still buffered at the fork would be copied into the children and could appear more than
  // once.
  std::fflush(nullptr);
  for (int j = 0; j < o.jobs; ++j) {
    int fds[2];
    if (pipe(fds) != 0) return 1;
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      // The child inherits the read ends of the pipes made before its own and has no use for them.
      for (const Job& other : jobs) close(other.fd);
      Child(o, j, fds[1]);
      // Leaves without running the exit handlers or flushing the stdio buffers copied from the
      // parent; Child has already closed its own stream.
      _exit(0);
    }
    // The parent must give up its write end, or the pipe would never report its end. Doing so
    // before the next fork also keeps later children from holding it open.
    close(fds[1]);
    jobs.push_back({pid, fds[0]});
  }

  Totals t;
  size_t open = jobs.size();
  while (open > 0) {
    std::vector<pollfd> polls;
    // poll ignores a negative descriptor, so closed jobs keep their place and `polls[i]` always
    // belongs to `jobs[i]`.
    for (const Job& job : jobs) polls.push_back({job.open ? job.fd : -1, POLLIN, 0});
    if (poll(polls.data(), polls.size(), -1) < 0) continue;
    for (size_t i = 0; i < jobs.size(); ++i) {
      Job& job = jobs[i];
      // Not limited to POLLIN: a closed pipe may report only a hang-up, and the read below then
      // returns 0 and ends the job.
      if (!job.open || polls[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(job.fd, buffer, sizeof buffer);
      if (n <= 0) {
        job.open = false;
        close(job.fd);
        --open;
        continue;
      }
      job.pending.append(buffer, static_cast<size_t>(n));
      // A read can end in the middle of a line; the rest stays in `pending` until its line end
      // arrives.
      for (size_t end; (end = job.pending.find('\n')) != std::string::npos;) {
        Take(job.pending.substr(0, end), t, &job.running);
        job.pending.erase(0, end + 1);
      }
    }
  }
  for (Job& job : jobs) {
    int status = 0;
    waitpid(job.pid, &status, 0);
    // A seed still marked as running counts as a failure even if the process left with status 0.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || job.running != 0) {
      ++t.failed;
      const std::string how = WIFSIGNALED(status) ? std::string("signal ") + strsignal(WTERMSIG(status))
                                                  : "exit status " + std::to_string(WEXITSTATUS(status));
      t.failures.push_back("seed " + std::to_string(job.running) + ": the process died (" + how + ")\t" +
                           PlanOf(job.running, o).Describe());
    }
  }

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("fault soak: seeds %" PRIu64 "..%" PRIu64 ", %" PRIu64 " runs, %" PRIu64 " failed, %.1f s on %d processes\n",
              o.first, o.first + o.count - 1, t.runs, t.failed, seconds, o.jobs);
  std::printf("faults fired: %" PRIu64 "; virtual time per run: mean %.1f s, longest %.1f s (seed %" PRIu64 ")\n",
              t.faultsFired, t.runs ? static_cast<double>(t.sumElapsedMs) / 1000 / static_cast<double>(t.runs) : 0.0,
              static_cast<double>(t.maxElapsedMs) / 1000, t.maxElapsedSeed);
  std::printf("outcomes (string id: runs):");
  for (const auto& [id, n] : t.outcomes) std::printf(" %d:%" PRIu64, id, n);
  std::printf("\n");
  std::printf("outcome classes (0 success, 4 failed while writing, 3 no device, 1 refused: runs):");
  for (const auto& [c, n] : t.classes) std::printf(" %d:%" PRIu64, c, n);
  std::printf("\n");
  for (const auto& f : t.failures) std::printf("FAIL %s\n", f.c_str());
  if (!o.verdicts.empty()) {
    std::FILE* file = std::fopen(o.verdicts.c_str(), "w");
    if (file == nullptr) {
      std::fprintf(stderr, "--verdicts: cannot write %s\n", o.verdicts.c_str());
      return 1;
    }
    for (const auto& [seed, verdict] : t.verdicts) std::fprintf(file, "%s\n", verdict.c_str());
    std::fclose(file);
  }
  // The second condition catches seeds that never delivered a verdict.
  return t.failed == 0 && t.runs == o.count ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  CLI::App app{"The fault soak: randomized whole runs of the engine against the simulated dock."};
  // At least one seed, so the last seed in the report, first + count - 1, is not before the first.
  app.add_option("--count", o.count, "how many seeds to run")->check(CLI::Range(uint64_t{1}, uint64_t{1} << 32));
  app.add_option("--first", o.first, "the first seed");
  app.add_option("--jobs", o.jobs, "processes at once")->check(CLI::Range(1, 64));
  app.add_flag("--fast", o.fast, "run with the fast connection profile");
  app.add_flag("--fixed-port", o.fixedPort, "the dock's port is fixed: no port search");
  app.add_flag("--drops", o.drops, "drop plans with their oracle (149 for a dock that comes back)");
  app.add_option("--verdicts", o.verdicts, "write each seed's outcome, virtual time, faults fired and images written to FILE");
  auto* show = app.add_option("--show", o.showSeed, "run one seed and print its log and the device's trace");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Bad usage gets 2, which keeps 1 for a soak or a shown seed that failed.
    return app.exit(e) == 0 ? 0 : 2;  // --help, or bad usage
  }
  // Tests whether the option was given, not its value, so `--show 0` works too.
  if (*show) return Show(o.showSeed, o);
  return Soak(o);
}
