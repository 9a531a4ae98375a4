#include "cli/package_choice.h"

#include <algorithm>
#include <filesystem>

namespace corva::cli {

namespace {

std::string FileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

class QuietOutput final : public RunOutput {
 public:
  void Status(int, const std::string&) override {}
  void BeginImage(const std::string&, int, int, uint64_t, uint32_t) override {}
  void Progress(uint32_t) override {}
  void Message(int, const std::string&) override {}
  void Question(int, const std::string&, bool, const char*) override {}
  void Notice(const std::string&) override {}
  void Dock(const DockReport&) override {}
  void Result(int, const std::string&, int) override {}
};

}  // namespace

PackageTrial TrialOf(const std::string& path, int messageId, const DockReport* report) {
  PackageTrial t;
  t.path = path;
  t.messageId = messageId;
  t.reported = report != nullptr;
  if (report != nullptr) {
    for (const ImagePlan& p : report->plan) {
      t.imagesWritten += p.action == PlanAction::Write;
      t.modeChange = t.modeChange || (p.action == PlanAction::Write && p.modeChange);
      if (p.action == PlanAction::Refused && t.messageId == 0) t.messageId = p.messageId != 0 ? p.messageId : -1;
    }
  }
  return t;
}

PackageChoice ChoosePackage(const std::vector<PackageTrial>& trials) {
  PackageChoice choice;
  // How well a trial fits: the dock's own kind first, then more images; 0 for none.
  auto score = [](const PackageTrial& t) { return t.Fits() ? (t.modeChange ? 0 : 1000) + t.imagesWritten : 0; };
  int best = 0;
  for (const PackageTrial& t : trials) best = std::max(best, score(t));
  if (best == 0) {
    for (const PackageTrial& t : trials) {
      if (t.reported && t.messageId == 0) choice.kind = ChoiceKind::UpToDate;
    }
    return choice;
  }
  for (const PackageTrial& t : trials) {
    if (score(t) == best) choice.tied.push_back(t.path);
  }
  if (choice.tied.size() == 1) {
    choice.kind = ChoiceKind::Chosen;
    choice.path = choice.tied.front();
    choice.tied.clear();
  } else {
    choice.kind = ChoiceKind::Tie;
  }
  return choice;
}

std::string DescribeChoice(const PackageChoice& choice) {
  switch (choice.kind) {
    case ChoiceKind::Chosen:
      return "package: " + FileName(choice.path);
    case ChoiceKind::NoneFits:
      return "no package in the folder fits this dock";
    case ChoiceKind::UpToDate:
      return "nothing to write";
    case ChoiceKind::Tie: {
      std::string text = "packages fit equally, none is taken:";
      for (size_t i = 0; i < choice.tied.size(); ++i) text += (i == 0 ? " " : ", ") + FileName(choice.tied[i]);
      return text;
    }
  }
  return {};
}

bool FirmwareFilesIn(const std::string& folder, std::vector<std::string>* files, std::string* error) {
  files->clear();
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) {
    *error = "cannot read the firmware folder " + folder + ": " + ec.message();
    return false;
  }
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.front() == '.') continue;
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext != ".cbz" && ext != ".bin") continue;
    if (!entry.is_regular_file(ec)) continue;
    files->push_back(std::filesystem::absolute(entry.path()).string());
  }
  std::sort(files->begin(), files->end());
  return true;
}

std::unique_ptr<RunOutput> MakeQuietOutput() { return std::make_unique<QuietOutput>(); }

}  // namespace corva::cli
