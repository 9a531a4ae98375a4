// corva-history-chaos: the run history's promise under chaos (support/history_chaos.h): station
// processes writing one SQLite file and one PostgreSQL server through a fault proxy, killed at
// random, with the file locked or its disk full and the server restarted, then an oracle over
// both stores.
//
//   corva-history-chaos [--runs N] [--stations N] [--docks M] [--seed S]   a long run (5,000 runs)
//   corva-history-chaos --quick                                           a short one, for ./run test
//   --no-full-disk                                                        the other faults alone
//   --keep                                                                keep the work folder
//
// The server: the one in CORVADOCK_TEST_PG_URL and CORVA_TEST_PG_DIR (./run test starts it), else
// one started for the run by tools/test-postgres.sh. Exit status 0 when the oracle found nothing.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <CLI/CLI.hpp>

#include "support/history_chaos.h"
#include "support/process.h"
#include "support/server_schema.h"

namespace {

using namespace std::chrono_literals;

// The exports `tools/test-postgres.sh start` prints: export NAME='value'.
void TakeExports(const std::string& text) {
  size_t at = 0;
  while ((at = text.find("export ", at)) != std::string::npos) {
    const size_t equals = text.find('=', at);
    const size_t open = text.find('\'', equals);
    const size_t close = text.find('\'', open + 1);
    if (equals == std::string::npos || open == std::string::npos || close == std::string::npos) break;
    setenv(text.substr(at + 7, equals - at - 7).c_str(), text.substr(open + 1, close - open - 1).c_str(), 1);
    at = close;
  }
}

}  // namespace

int main(int argc, char** argv) {
  corva::test::ChaosPlan plan;
  bool quick = false, keep = false;
  CLI::App app{"The run history under chaos: station processes, a fault proxy, kills, locks, a full disk."};
  app.add_flag("--quick", quick, "a short run of a few docks and short faults (./run test)");
  app.add_option("--runs", plan.runs, "runs that identify their dock before the stations stop (5000)");
  app.add_option("--stations", plan.stations, "station processes at a time (4)");
  app.add_option("--docks", plan.docks, "simulated docks of each station (8)");
  app.add_option("--seed", plan.seed, "seed of the faults and the kills (1)");
  bool noFullDisk = false;
  app.add_flag("--no-full-disk", noFullDisk, "no full disk (the other faults alone)");
  app.add_flag("--keep", keep, "keep the work folder");
  CLI11_PARSE(app, argc, argv);
  if (quick) {
    plan.stations = 2;
    plan.docks = 3;
    plan.runs = 30;
    plan.faultGap = 400ms;
    plan.fileFaultGap = 1500ms;
    plan.longestNetworkFault = 1500ms;
    plan.lockHold = 2000ms;
    plan.diskFull = 1000ms;
    plan.killWithin = 500ms;
    plan.everyKindFirst = true;
  }
  plan.fullDisk = !noFullDisk;
  const std::string source = CORVA_SOURCE_DIR;
  const std::string script = source + "/tools/test-postgres.sh";
  bool ownServer = false;
  if (!std::getenv("CORVADOCK_TEST_PG_URL") || !std::getenv("CORVA_TEST_PG_DIR")) {
    const auto started = corva::test::RunProcess({script, "start"});
    if (started.status != 0) {
      std::fprintf(stderr, "corva-history-chaos: no test server: %s", started.err.c_str());
      return 2;
    }
    TakeExports(started.out);
    ownServer = true;
  }
  int status = 1;
  {
    corva::test::ServerSchema schema;
    if (!schema.Make("chaos")) {
      std::fprintf(stderr, "corva-history-chaos: the test server refused a schema of the run's own\n");
    } else {
      char folder[] = "/tmp/corva-chaos.XXXXXX";
      plan.work = mkdtemp(folder);
      plan.serverUrl = schema.url();
      plan.serverDir = std::getenv("CORVA_TEST_PG_DIR");
      plan.sourceDir = source;
      plan.binDir = corva::test::BinDir();
      const corva::test::ChaosFigures figures = corva::test::RunChaos(plan, stderr);
      std::printf("%s", corva::test::DescribeChaos(plan, figures).c_str());
      status = figures.failures.empty() ? 0 : 1;
      if (keep || status != 0) {
        std::printf("work folder: %s\n", plan.work.c_str());
      } else {
        std::filesystem::remove_all(plan.work);
      }
    }
  }
  if (ownServer) corva::test::RunProcess({script, "stop", std::getenv("CORVA_TEST_PG_DIR")});
  return status;
}
