// corvadock-cli keeps a row per run in the history file: a whole run against the simulator, an
// identify run, a run killed while the dock is written, a damaged file that the run leaves alone,
// and four station processes writing one file at once.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <fstream>
#include <set>

#include "firmware/sha256.h"
#include "history/sqlite_history.h"
#include "support/read_file.h"
#include "support/cli_fixture.h"

namespace corva {
namespace {

using history::RunRecord;
using test::BinDir;

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct CliHistory : test::CliProcessFixture {
  std::string state = dir / "state";
  test::EnvScope stateHome{"XDG_STATE_HOME", state};
  std::string file = state + "/corvadock-upgrader/history.sqlite3";

  std::vector<RunRecord> Rows(const std::string& path) {
    std::string why;
    auto store = history::SqliteHistory::Open(path, &why);
    EXPECT_TRUE(store) << why;
    if (!store) return {};
    auto rows = store->Runs({});
    EXPECT_TRUE(rows) << store->LastError();
    return rows ? *rows : std::vector<RunRecord>{};
  }
};

TEST_F(CliHistory, AnUpgradeAndAnIdentifyRunEachLeaveTheirRow) {
  auto sim = StartSimulator();
  const std::string package = Stack("1.0.27");
  EXPECT_EQ(Cli({"--no-history", "--identify", package}).status, 0);
  EXPECT_FALSE(std::filesystem::exists(file)) << "--no-history keeps no row";
  const auto identify = Cli({"--identify", "--station", "bench-7", package});
  EXPECT_EQ(identify.status, 0) << identify.out << identify.err;
  auto rows = Rows(file);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].identifyOnly);
  EXPECT_TRUE(rows[0].imagesWritten.empty());
  EXPECT_TRUE(rows[0].ended);
  EXPECT_EQ(rows[0].exitClass, 0);
  EXPECT_EQ(rows[0].stackBefore, "1.0.20");
  EXPECT_EQ(rows[0].stackAfter, std::nullopt);
  EXPECT_EQ(rows[0].imei, std::nullopt) << "the loader is never reached";

  const auto run = Cli({"--log", dir / "run.log", "--station", "bench-7", "--operator", "kim", package});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  rows = Rows(file);
  ASSERT_EQ(rows.size(), 2u);
  const RunRecord& r = rows[0];  // newest first
  EXPECT_FALSE(r.identifyOnly);
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.frontEnd, "cli");
  EXPECT_EQ(r.station, "bench-7");
  EXPECT_EQ(r.operatorName, "kim");
  EXPECT_EQ(r.port, ports + "/corvadock");
  EXPECT_EQ(r.usbSerial, std::nullopt) << "a pseudo-terminal has no USB device";
  EXPECT_EQ(r.imei, "356938035643809");
  EXPECT_EQ(r.model, "MERIDOX");
  EXPECT_EQ(r.stackBefore, "1.0.20");
  EXPECT_EQ(r.stackAfter, "1.0.27");
  EXPECT_EQ(r.imagesWritten, (std::vector<std::string>{"stack"}));
  EXPECT_EQ(r.package, "stack-1.0.27.cbz");
  const auto bytes = pack::ReadFile(package).value_or(pack::Bytes{});
  EXPECT_EQ(r.packageSha256, Sha256Hex(bytes.data(), bytes.size()));
  EXPECT_EQ(r.outcome, 149);
  EXPECT_EQ(r.outcomeText, "Upgrade has been completed!");
  EXPECT_EQ(r.exitClass, 0);
  EXPECT_EQ(r.logPath, dir / "run.log");
  EXPECT_NE(r.runId, rows[1].runId);
}

TEST_F(CliHistory, ARunKilledWhileTheDockIsWrittenStaysUnfinished) {
  auto sim = StartSimulator({"--pace"});
  const std::string package =
      dir.Write("big.cbz", pack::MakePackage({{"stack.bin", test::MeridoxStack("1.0.27", 600000)}}));
  test::BackgroundProcess cli({BinDir() + "/corvadock-cli", "--port-dir", ports, "--json", package});
  bool writing = false;
  while (auto line = cli.NextLine(60000)) {
    if (line->find("\"type\":\"progress\"") != std::string::npos && line->find("\"bytes\":0,") == std::string::npos) {
      writing = true;
      break;
    }
  }
  ASSERT_TRUE(writing) << "the download never started";
  EXPECT_EQ(cli.SignalAndWait(SIGKILL), 128 + SIGKILL);
  const auto rows = Rows(file);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].ended);
  EXPECT_EQ(rows[0].outcome, std::nullopt);
  EXPECT_EQ(rows[0].package, "big.cbz");
  // The dock that may need recovery is named: written when it was identified and when the loader
  // gave its IMEI, before the download.
  EXPECT_EQ(rows[0].imei, "356938035643809");
  EXPECT_EQ(rows[0].model, "MERIDOX");
  EXPECT_EQ(rows[0].stackBefore, "1.0.20");
  EXPECT_EQ(rows[0].port, ports + "/corvadock");
}

TEST_F(CliHistory, ADamagedFileIsLeftAloneAndTheUpgradeGoesOn) {
  auto sim = StartSimulator();
  std::filesystem::create_directories(state + "/corvadock-upgrader");
  std::string junk(8192, '\0');
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>(i * 7 + 3);
  std::ofstream(file, std::ios::binary) << junk;
  const auto run = Cli({Stack("1.0.27")});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("result 149: Upgrade has been completed!"), std::string::npos) << run.out;
  EXPECT_EQ(Count(run.err, "\n"), 1u) << "told once: " << run.err;
  EXPECT_NE(run.err.find("history"), std::string::npos) << run.err;
  EXPECT_EQ(test::ReadFile(file), junk) << "the file is never overwritten";
  EXPECT_FALSE(std::filesystem::exists(file + "-wal"));
}

// Four station processes of eight docks each, all writing the one file at once.
TEST_F(CliHistory, FourStationsOfEightDocksLoseNoRow) {
  constexpr int kStations = 4, kDocks = 8;
  const std::string package = Stack("1.0.27");
  std::vector<std::unique_ptr<test::BackgroundProcess>> sims;
  for (int s = 0; s < kStations; ++s) {
    const std::string folder = dir / ("ports" + std::to_string(s));
    sims.push_back(std::make_unique<test::BackgroundProcess>(std::vector<std::string>{
        BinDir() + "/corvadock-sim", "--port-dir", folder, "--devices", std::to_string(kDocks), "--loader-delay",
        "300", "--boot-delay", "500"}));
    for (int d = 0; d < kDocks; ++d) ASSERT_TRUE(sims.back()->NextLine()) << "simulator " << s;
  }
  std::vector<std::unique_ptr<test::BackgroundProcess>> stations;
  for (int s = 0; s < kStations; ++s) {
    stations.push_back(std::make_unique<test::BackgroundProcess>(std::vector<std::string>{
        "/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", BinDir() + "/corvadock-cli", "--all", "--yes", "--json",
        "--port-dir", dir / ("ports" + std::to_string(s)), "--log-dir", dir / ("logs" + std::to_string(s)),
        "--station", "s" + std::to_string(s), package}));
  }
  for (auto& station : stations) {
    std::string output;
    while (auto line = station->NextLine(120000)) output += *line + "\n";
    EXPECT_EQ(station->SignalAndWait(0, 120000), 0) << output;
    EXPECT_EQ(output.find("history"), std::string::npos) << "no warning: " << output;
  }
  const auto rows = Rows(file);
  std::set<std::string> ids;
  std::map<std::string, int> perStation;
  for (const RunRecord& r : rows) {
    ids.insert(r.runId);
    ++perStation[r.station];
    EXPECT_TRUE(r.ended) << r.runId;
    EXPECT_EQ(r.frontEnd, "station");
    EXPECT_EQ(r.outcome, 149) << r.station << " " << r.port.value_or("");
  }
  EXPECT_EQ(rows.size(), static_cast<size_t>(kStations * kDocks));
  EXPECT_EQ(ids.size(), rows.size());
  for (int s = 0; s < kStations; ++s) EXPECT_EQ(perStation["s" + std::to_string(s)], kDocks) << s;
}

}  // namespace
}  // namespace corva
