// Station mode with a folder of packages (--firmware-dir): each dock is tried with every package
// of the folder by an identify-only run, so the engine applies the same compatibility rules a run
// does (hardware, model, the images it would write), and takes the one package that fits it best.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/run_output.h"
#include "engine/dock_report.h"

namespace corva::cli {

// What an identify-only run of one package on one dock found.
struct PackageTrial {
  std::string path;
  int messageId = 0;       // the message it stopped with (0: none)
  bool reported = false;   // the dock was identified and the plan made
  int imagesWritten = 0;   // images of the plan marked to be written
  bool modeChange = false; // its stack is of another edition or product type than the dock's
  // The versions it writes, "major.minor.build" (empty: it writes no image of that kind).
  std::string stackVersion;
  std::string bootVersion;
  std::string moduleVersion;
  // The package fits: the dock was identified, nothing was refused and something would be written.
  bool Fits() const { return reported && messageId == 0 && imagesWritten > 0; }
};

// The trial of `path` from an identify-only run's outcome.
PackageTrial TrialOf(const std::string& path, int messageId, const DockReport* report);

enum class ChoiceKind { Chosen, NoneFits, Tie, UpToDate };

struct PackageChoice {
  ChoiceKind kind = ChoiceKind::NoneFits;
  std::string path;                // Chosen: the package
  std::vector<std::string> tied;   // Tie: the packages that fit equally
};

// The package that fits best: one of the dock's own edition and product type before one that
// changes them, then the newest stack it writes, then the newest bootloader, then the newest
// module, then the most images; a tie when two or more fit equally in all of these, versions
// included (the dock is then left alone: which one is meant cannot be told). When none fits: up
// to date when a package was taken without refusal but has nothing newer, else none fits.
PackageChoice ChoosePackage(const std::vector<PackageTrial>& trials);

// What a station prints for a choice: "package: NAME", "no package in the folder fits this dock",
// "packages fit equally, none is taken: A, B", "nothing to write" (file names without their folder).
std::string DescribeChoice(const PackageChoice& choice);

// The firmware files of a folder (.cbz and .bin, not hidden, regular files), sorted by name.
// False with `error` set when the folder cannot be read.
bool FirmwareFilesIn(const std::string& folder, std::vector<std::string>* files, std::string* error);

// An output that shows nothing: the trials' own events are not the dock's run.
std::unique_ptr<RunOutput> MakeQuietOutput();

}  // namespace corva::cli
