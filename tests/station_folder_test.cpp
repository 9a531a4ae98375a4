// Station mode with a folder of packages (--firmware-dir): each dock takes the package that fits
// it, a dock no package fits is left alone; the choice itself as a table of cases.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "cli/package_choice.h"
#include "support/cli_fixture.h"

namespace corva {
namespace {

using cli::ChoiceKind;
using cli::PackageTrial;

// Checks how one package is picked for a dock out of several, first on trials built by hand and
// then through the program itself. ChoosePackage takes a list of PackageTrial values and returns a
// kind, a path and, on a tie, the tied paths; TrialOf makes such a trial from a dock's report, and
// FirmwareFilesIn supplies the file names. The last two tests run the command line: one against
// three simulated docks sharing a folder, one with arguments it must turn down. The folder test
// identifies before it writes, since its check that nothing was flashed holds only until the write
// run.
TEST(PackageChoice, TheOnePackageThatFitsBestIsTaken) {
  // The fields in order: the path, the message id (0 for no refusal), whether a dock was
  // identified, the number of images to write, and whether writing them is a mode change.
  auto fit = [](const char* path, int images) { return PackageTrial{path, 0, true, images, false}; };
  auto change = [](const char* path, int images) { return PackageTrial{path, 0, true, images, true}; };
  auto refused = [](const char* path, int id) { return PackageTrial{path, id, true, 0, false}; };
  // Id 0 with no images is a dock that is up to date, not a fit: beside a refusal it turns the
  // answer from NoneFits into UpToDate.
  const PackageTrial upToDate{"same.cbz", 0, true, 0, false};
  const PackageTrial noDock{"any.cbz", IDS_CONNECTION_FAIL, false, 0, false};
  struct Case {
    const char* name;
    std::vector<PackageTrial> trials;
    ChoiceKind kind;
    std::string path;
  };
  // The dock's own kind is weighed before the image count: other.cbz with 3 images and a mode
  // change loses to own.cbz with 1, yet a mode change is chosen when its only rival is refused.
  // Without a single winner the path stays empty.
  const std::vector<Case> cases = {
      {"one fits", {refused("plus.cbz", IDS_WRONG_BINARY_PRODUCT), fit("meridox.cbz", 1)}, ChoiceKind::Chosen, "meridox.cbz"},
      {"the one writing more", {fit("stack.cbz", 1), fit("all.cbz", 3)}, ChoiceKind::Chosen, "all.cbz"},
      {"the dock's own kind before a mode change", {change("other.cbz", 3), fit("own.cbz", 1)}, ChoiceKind::Chosen,
       "own.cbz"},
      {"only a mode change fits", {refused("a.cbz", IDS_WRONG_BINARY_PRODUCT), change("other.cbz", 1)},
       ChoiceKind::Chosen, "other.cbz"},
      {"two fit equally", {fit("a.cbz", 2), fit("b.cbz", 2), fit("c.cbz", 1)}, ChoiceKind::Tie, ""},
      {"none fits", {refused("a.cbz", IDS_WRONG_BINARY_PRODUCT), refused("b.cbz", IDS_DOWNGRADE_NOT_ALLOWED)},
       ChoiceKind::NoneFits, ""},
      {"nothing newer", {refused("a.cbz", IDS_WRONG_BINARY_PRODUCT), upToDate}, ChoiceKind::UpToDate, ""},
      {"no dock identified", {noDock}, ChoiceKind::NoneFits, ""},
      {"a refusal writes nothing even with images planned", {PackageTrial{"x.cbz", IDS_BOOT_DOWNGRADE, true, 1, false}},
       ChoiceKind::NoneFits, ""},
      {"no package", {}, ChoiceKind::NoneFits, ""},
  };
  for (const auto& c : cases) {
    const auto choice = cli::ChoosePackage(c.trials);
    EXPECT_EQ(choice.kind, c.kind) << c.name;
    EXPECT_EQ(choice.path, c.path) << c.name;
  }
  // Index 4 is the "two fit equally" row, so a row added above it must move this index too. a.cbz
  // and b.cbz write 2 images each and are named; c.cbz fits but writes 1, so it is no part of the
  // tie.
  const auto tie = cli::ChoosePackage(cases[4].trials);
  EXPECT_EQ(tie.tied, (std::vector<std::string>{"a.cbz", "b.cbz"}));
  EXPECT_EQ(cli::DescribeChoice(tie), "packages fit equally, none is taken: a.cbz, b.cbz");
}

// Releases of one product: the newest stack, then bootloader, then module, and only then the
// most images; equal versions and images are a tie.
TEST(PackageChoice, TheNewestReleaseThatFitsIsTaken) {
  // An empty version means that the package would not write that image.
  auto fit = [](const char* path, const char* stack, const char* boot, const char* module) {
    PackageTrial t{path, 0, true, 0, false};
    t.stackVersion = stack;
    t.bootVersion = boot;
    t.moduleVersion = module;
    // Each comparison counts as 0 or 1, so the sum is the number of versions given: full.cbz with
    // stack 1.0.25, no bootloader and module 2.0.11 gets 1 + 0 + 1 = 2 images.
    t.imagesWritten = !t.stackVersion.empty() + !t.bootVersion.empty() + !t.moduleVersion.empty();
    return t;
  };
  struct Case {
    const char* name;
    std::vector<PackageTrial> trials;
    ChoiceKind kind;
    std::string path;
  };
  // Versions compare part by part as numbers, so 1.0.10 is above 1.0.9, where text order would put
  // it below. A missing stack ranks under a given one: boot.bin loses to stack.cbz in spite of its
  // bootloader 4.0.0.
  const std::vector<Case> cases = {
      {"two releases of one product", {fit("m25.cbz", "1.0.25", "", ""), fit("m27.cbz", "1.0.27", "", "")},
       ChoiceKind::Chosen, "m27.cbz"},
      {"numbers, not text", {fit("m9.cbz", "1.0.9", "", ""), fit("m10.cbz", "1.0.10", "", "")}, ChoiceKind::Chosen,
       "m10.cbz"},
      {"a newer stack before more images", {fit("full.cbz", "1.0.25", "", "2.0.11"), fit("stack.cbz", "1.0.27", "", "")},
       ChoiceKind::Chosen, "stack.cbz"},
      {"the same stack: the newer bootloader", {fit("a.cbz", "1.0.27", "3.5.0", ""), fit("b.cbz", "1.0.27", "4.0.0", "")},
       ChoiceKind::Chosen, "b.cbz"},
      {"a stack before a bootloader alone", {fit("boot.bin", "", "4.0.0", ""), fit("stack.cbz", "1.0.27", "", "")},
       ChoiceKind::Chosen, "stack.cbz"},
      {"the same stack and bootloader: the newer module",
       {fit("a.cbz", "1.0.27", "", "2.0.10"), fit("b.cbz", "1.0.27", "", "2.0.11")}, ChoiceKind::Chosen, "b.cbz"},
      {"the same versions: the one writing more", {fit("a.cbz", "1.0.27", "", ""), fit("b.cbz", "1.0.27", "", "2.0.11"),
                                                   fit("c.cbz", "1.0.27", "", "")},
       ChoiceKind::Chosen, "b.cbz"},
      {"the same versions and images", {fit("a.cbz", "1.0.27", "", ""), fit("b.cbz", "1.0.27", "", "")}, ChoiceKind::Tie,
       ""},
      {"the dock's own kind before a newer stack", {[&] {
                                                     // The lambda is called on the spot because fit has
                                                     // no parameter for a mode change. With the flag set,
                                                     // stack 1.0.30 loses to the 1.0.27 of the dock's own
                                                     // kind, so the kind is weighed before the versions
                                                     // too.
                                                     auto t = fit("other.cbz", "1.0.30", "", "");
                                                     t.modeChange = true;
                                                     return t;
                                                   }(),
                                                   fit("own.cbz", "1.0.27", "", "")},
       ChoiceKind::Chosen, "own.cbz"},
  };
  for (const auto& c : cases) {
    const auto choice = cli::ChoosePackage(c.trials);
    EXPECT_EQ(choice.kind, c.kind) << c.name;
    EXPECT_EQ(choice.path, c.path) << c.name;
  }
}

// Entries planned as Write give the trial its images and versions. The module is at 2.0.11 already
// and adds nothing; the stack going from 1.0.20 to 1.0.27 makes the count 1 and supplies both the
// stack version and the mode change.
TEST(PackageChoice, TheTrialCountsTheImagesToWriteAndTakesARefusal) {
  DockReport report;
  // An entry holds the image type, the action, the dock's version, the package's version, a
  // message id and the mode change flag, which the module's entry leaves at its default.
  report.plan = {{RM5200_ROM_TYPE, PlanAction::UpToDate, "2.0.11", "2.0.11", 0},
                 {APP_ROM_TYPE, PlanAction::Write, "1.0.20", "1.0.27", 0, true}};
  const auto trial = cli::TrialOf("m.cbz", 0, &report);
  EXPECT_TRUE(trial.Fits());
  EXPECT_EQ(trial.imagesWritten, 1);
  EXPECT_TRUE(trial.modeChange);
  EXPECT_EQ(trial.stackVersion, "1.0.27");
  EXPECT_EQ(trial.moduleVersion, "");  // up to date: not written
  // One refused entry rules out the whole package, although the stack's entry still says Write.
  // The id passed in is 0, so the trial's message id has to come from the entry.
  report.plan.push_back({BOOT_ROM_TYPE, PlanAction::Refused, "3.0.0", "2.0.0", IDS_BOOT_DOWNGRADE});
  EXPECT_FALSE(cli::TrialOf("m.cbz", 0, &report).Fits());
  EXPECT_EQ(cli::TrialOf("m.cbz", 0, &report).messageId, IDS_BOOT_DOWNGRADE);
  // Without a report no dock is known to fit, so id 0 alone is not enough.
  EXPECT_FALSE(cli::TrialOf("m.cbz", 0, nullptr).Fits());
}

// Five entries go in and two come out. The extension matches in either case, while the text file,
// the dot file and the directory are left out, the last although its name ends in .cbz. The
// one-byte contents show that listing does not check whether a file is a valid package.
TEST(PackageChoice, TheFolderGivesItsPackagesInOrder) {
  test::TempDir dir;
  dir.Write("b.cbz", pack::Bytes{1});
  dir.Write("a.BIN", pack::Bytes{1});
  dir.Write("notes.txt", pack::Bytes{1});
  dir.Write(".hidden.cbz", pack::Bytes{1});
  std::filesystem::create_directories(dir / "sub.cbz");
  std::vector<std::string> files;
  std::string error;
  ASSERT_TRUE(cli::FirmwareFilesIn(dir.path(), &files, &error)) << error;
  // Stops the test on a wrong count, because the next lines index the list.
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(std::filesystem::path(files[0]).filename(), "a.BIN");
  EXPECT_EQ(std::filesystem::path(files[1]).filename(), "b.cbz");
  EXPECT_FALSE(cli::FirmwareFilesIn(dir / "missing", &files, &error));
  EXPECT_NE(error.find("cannot read"), std::string::npos);
}

using StationFolder = test::CliProcessFixture;

// A CorvaDock+ (KES Wi-Fi, voice extension), a Meridox and a Pelomart 318VK (which no package of
// the folder fits), one folder of three packages: a CorvaDock+ stack, a Meridox stack and an image
// of another product. Each of the first two could take the other's stack as a change of product
// type; each takes its own.
TEST_F(StationFolder, EachDockTakesThePackageThatFitsIt) {
  // The simulators share one output folder; the dock's name at the start of each file name keeps
  // their images apart.
  const std::string flash = dir / "flash";
  std::filesystem::create_directories(flash);
  auto plus = StartSimulator({"--flash-out", flash, "--stack", "111", "--no-module", "--bsp", "S6RACRVDOCK V3.0.0"},
                             "corvadock-plus");
  auto meridox = StartSimulator({"--flash-out", flash}, "corvadock-meridox");
  auto pelomart = StartSimulator({"--flash-out", flash, "--stack", "200", "--no-module"}, "corvadock-318vk");

  const std::string folder = dir / "firmware";
  std::filesystem::create_directories(folder);
  pack::ImageSpec plusSpec;
  plusSpec.bsp = pack::BspText('R', 'A', "3.0.0");
  plusSpec.version = "CORVA_DOCK_TYPE_KES_WIFI_BT_VOICE_EXTENSION_V1.0.27";
  plusSpec.size = 150000;
  plusSpec.seed = 21;
  const auto plusStack = pack::MakeImage(plusSpec);
  const auto meridoxStack = test::MeridoxStack("1.0.27");
  // Only the version text differs from the CorvaDock+ spec, so the product name in it is what sets
  // this package apart.
  pack::ImageSpec otherSpec = plusSpec;
  otherSpec.version = "OTHERDOCK_V1.0.27";
  pack::WriteFile(folder + "/corvadock-plus.cbz", pack::MakePackage({{"stack.bin", plusStack}}));
  pack::WriteFile(folder + "/meridox.cbz", pack::MakePackage({{"stack.bin", meridoxStack}}));
  pack::WriteFile(folder + "/other.cbz", pack::MakePackage({{"stack.bin", pack::MakeImage(otherSpec)}}));

  // What each dock would take, without writing.
  const auto identify = Cli({"--identify", "--json", "--firmware-dir", folder, "--log-dir", dir / "logs-identify"});
  // Keyed by port, a later notice replaces an earlier one. A port without a notice reads as an
  // empty string and fails the comparison below.
  std::map<std::string, std::string> notices;
  for (const auto& line : JsonLines(identify.out)) {
    if (line["type"].string == "notice") notices[line["port"].string] = line["text"].string;
  }
  EXPECT_EQ(notices[ports + "/corvadock-plus"], "package: corvadock-plus.cbz") << identify.out;
  EXPECT_EQ(notices[ports + "/corvadock-meridox"], "package: meridox.cbz") << identify.out;
  EXPECT_FALSE(std::filesystem::exists(flash + "/corvadock-meridox-app.bin"));

  const auto run = Cli({"--all", "--json", "-y", "--firmware-dir", folder, "--log-dir", dir / "logs"});
  std::map<std::string, test::JsonValue> results;
  for (const auto& line : JsonLines(run.out)) {
    if (line["type"].string == "result") results[line["port"].string] = line;
  }
  // Each of the three ports must have a result, the dock left alone included; looking up a missing
  // port below would just insert an empty value.
  ASSERT_EQ(results.size(), 3u) << run.out << run.err;
  EXPECT_EQ(results[ports + "/corvadock-plus"]["id"].number, IDS_UPGRADE_COMPLETE_2) << run.out;
  EXPECT_EQ(results[ports + "/corvadock-meridox"]["id"].number, IDS_UPGRADE_COMPLETE_2) << run.out;
  EXPECT_EQ(results[ports + "/corvadock-318vk"]["text"].string, "no package in the folder fits this dock") << run.out;
  EXPECT_EQ(results[ports + "/corvadock-318vk"]["exit"].number, 1);
  // One dock that no package fits makes the whole run end with 1, although the other two were
  // upgraded.
  EXPECT_EQ(run.status, 1);
  // The flashed bytes are compared with the stack image itself, not with the package wrapped
  // around it.
  EXPECT_EQ(pack::ReadFile(flash + "/corvadock-plus-app.bin"), plusStack);
  EXPECT_EQ(pack::ReadFile(flash + "/corvadock-meridox-app.bin"), meridoxStack);
  EXPECT_FALSE(std::filesystem::exists(flash + "/corvadock-318vk-app.bin"));
}

// Status 2 sets a wrong call apart from the 1 that a dock without a fitting package gives. No
// simulator is started here, so the ports folder is created by hand.
TEST_F(StationFolder, AFolderWithoutPackagesOrWithAFileIsBadUsage) {
  std::filesystem::create_directories(ports);
  const std::string empty = dir / "empty";
  std::filesystem::create_directories(empty);
  EXPECT_EQ(Cli({"--all", "--firmware-dir", empty}).status, 2);
  EXPECT_EQ(Cli({"--all", "--firmware-dir", dir / "missing"}).status, 2);
  EXPECT_EQ(Cli({"--all", "--firmware-dir", empty, Stack("1.0.27")}).status, 2);
  EXPECT_EQ(Cli({"--firmware-dir", empty}).status, 2);
}

}  // namespace
}  // namespace corva
