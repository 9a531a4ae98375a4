// Station mode with trusted keys: every package is checked once, before any dock; with a folder,
// a package refused is left out with its reason and a dock takes the best of the others; with
// nothing that may be written, no port is opened at all.
#include <gtest/gtest.h>

#include <filesystem>

#include "pack/pack.h"
#include "strings/string_ids.h"
#include "support/cli_fixture.h"
#include "support/minisign.h"

namespace corva {
namespace {

using test::BinDir;

struct StationSignature : test::CliProcessFixture {
  std::string trace = dir / "sim.trace";
  std::string flash = dir / "flash";
  std::string folder = dir / "firmware";
  test::MinisignKey maker = test::MakeMinisignKey(dir, "maker");
  pack::Bytes stack27 = test::MeridoxStack("1.0.27");

  void SetUp() override { std::filesystem::create_directories(folder); }
  std::unique_ptr<test::BackgroundProcess> TracedSimulator() { return StartTracedSimulator(trace, flash); }
};

TEST_F(StationSignature, AFolderPackageRefusedIsLeftOutAndTheDockTakesASignedOne) {
  const std::string signedPackage = folder + "/meridox-1.0.27.cbz";
  pack::WriteFile(signedPackage, pack::MakePackage({{"stack.bin", stack27}}));
  ASSERT_TRUE(test::MinisignSign(maker, signedPackage));
  // Newer, so a station without keys would take it: unsigned, it is left out here.
  pack::WriteFile(folder + "/meridox-1.0.28.cbz", pack::MakePackage({{"stack.bin", test::MeridoxStack("1.0.28")}}));
  auto sim = TracedSimulator();
  const auto run = Cli({"--all", "--json", "-y", "--no-history", "--trusted-key", maker.publicKey, "--firmware-dir",
                        folder, "--log-dir", dir / "logs"});
  sim->Stop();
  bool leftOut = false;
  for (const auto& line : JsonLines(run.out)) {
    if (line["type"].string != "left_out") continue;
    leftOut = true;
    EXPECT_EQ(line["id"].number, IDS_SIGNATURE_MISSING);
    EXPECT_EQ(line["detail"].string, "meridox-1.0.28.cbz: not signed (no meridox-1.0.28.cbz.minisig beside it)");
  }
  EXPECT_TRUE(leftOut) << run.out;
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(pack::ReadFile(flash + "/corvadock-app.bin"), stack27);
}

TEST_F(StationSignature, NothingThatMayBeWrittenOpensNoPort) {
  const std::string unsignedPackage = folder + "/meridox.cbz";
  pack::WriteFile(unsignedPackage, pack::MakePackage({{"stack.bin", stack27}}));
  auto sim = TracedSimulator();
  // Every package of the folder left out, and one package refused: the station ends before any dock.
  const auto folderRun = Cli({"--all", "--json", "-y", "--no-history", "--trusted-key", maker.publicKey,
                              "--firmware-dir", folder, "--log-dir", dir / "logs"});
  const auto singleRun = Cli({"--all", "-y", "--no-history", "--trusted-key", maker.publicKey, "--log-dir",
                              dir / "logs", unsignedPackage});
  sim->Stop();
  EXPECT_EQ(folderRun.status, 1) << folderRun.out;
  const auto lines = JsonLines(folderRun.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()["type"].string, "result");
  EXPECT_EQ(lines.back()["class"].string, "refused");
  EXPECT_EQ(singleRun.status, 1) << singleRun.out;
  EXPECT_NE(singleRun.out.find("meridox.cbz: not signed"), std::string::npos) << singleRun.out;
  EXPECT_EQ(test::ReadText(trace).find(" rx "), std::string::npos) << test::ReadText(trace);
}

}  // namespace
}  // namespace corva
