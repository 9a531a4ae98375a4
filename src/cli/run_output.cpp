#include "cli/run_output.h"

#include <algorithm>

#include "cli/json_line.h"
#include "cli/outcome.h"
#include "firmware/rom_types.h"

namespace corva::cli {

namespace {

constexpr uint64_t kSegment = 65536;

std::string OrUnknown(const std::string& text) { return text.empty() ? "unknown" : text; }

class TextOutput final : public RunOutput {
 public:
  TextOutput(std::FILE* out, bool terminal) : out_(out), progress_(out, terminal) {}

  void Status(int, const std::string& text) override { Line(text); }
  void BeginImage(const std::string& kind, int index, int total, uint64_t bytes, uint32_t segments) override {
    progress_.BeginImage(kind, index, total, bytes, segments);
  }
  void Progress(uint32_t segments) override { progress_.Update(segments); }
  void Message(int id, const std::string& text) override { Line("message " + std::to_string(id) + ": " + text); }
  void Question(int, const std::string& text, bool yes, const char* how) override {
    if (std::string(how) == "terminal") return;  // the prompt and the reply are on the terminal already
    std::string line = "question: " + text + " [" + (yes ? "yes" : "no");
    if (std::string(how) == "no terminal") line += ": standard input is not a terminal";
    Line(line + "]");
  }
  void Notice(const std::string& text) override { Line("notice: " + text); }
  void Dock(const DockReport& report) override {
    progress_.Break();
    std::fputs(DockReportText(report).c_str(), out_);
    std::fflush(out_);
  }
  void Result(int id, const std::string& text, int) override { Line("result " + std::to_string(id) + ": " + text); }
  void Break() override { progress_.Break(); }

 private:
  void Line(const std::string& text) {
    progress_.Break();
    std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
  }

  std::FILE* out_;
  ProgressDisplay progress_;
};

class JsonOutput final : public RunOutput {
 public:
  JsonOutput(std::FILE* out, std::string port, bool identifyPass)
      : out_(out), port_(std::move(port)), identifyPass_(identifyPass) {}

  void Status(int id, const std::string& text) override { Emit(Begin("status").Add("id", id).Add("text", text)); }
  void BeginImage(const std::string& kind, int index, int total, uint64_t bytes, uint32_t segments) override {
    kind_ = kind;
    index_ = index;
    total_ = total;
    bytes_ = bytes;
    segments_ = segments;
    started_ = false;
    Progress(0);
  }
  void Progress(uint32_t segments) override {
    if (segments_ == 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (segments > 0 && !started_) {
      start_ = now;  // the rate counts from the first written segment
      started_ = true;
    }
    const uint64_t done = std::min<uint64_t>(uint64_t{segments} * kSegment, bytes_);
    JsonLine line = Begin("progress");
    line.Add("image", index_).Add("images", total_).Add("kind", kind_).Add("bytes", done).Add("total", bytes_);
    line.Add("percent", static_cast<int>(uint64_t{segments} * 100 / segments_));
    const double seconds = started_ ? std::chrono::duration<double>(now - start_).count() : 0.0;
    const double sent = segments > 0 ? static_cast<double>(std::min<uint64_t>(uint64_t{segments - 1} * kSegment, bytes_)) : 0.0;
    if (seconds > 0.05 && sent > 0) {
      const double rate = sent / seconds;
      line.Add("rate", rate).Add("seconds_left", static_cast<double>(bytes_ - done) / rate);
    } else {
      line.AddNull("rate").AddNull("seconds_left");
    }
    Emit(line);
  }
  void Message(int id, const std::string& text) override { Emit(Begin("message").Add("id", id).Add("text", text)); }
  void Question(int id, const std::string& text, bool yes, const char* how) override {
    Emit(Begin("question").Add("id", id).Add("text", text).Add("answer", yes ? "yes" : "no").Add("answered_by", how));
  }
  void Notice(const std::string& text) override { Emit(Begin("notice").Add("text", text)); }
  void Dock(const DockReport& report) override {
    JsonLine line = Begin("dock");
    AddDockReport(line, report);
    Emit(line);
  }
  std::FILE* PromptStream() const override { return stderr; }
  void Result(int id, const std::string& text, int exitStatus) override {
    JsonLine line = Begin("result");
    line.Add("id", id).Add("text", text).Add("exit", exitStatus).Add("class", ExitClassName(exitStatus));
    if (identifyPass_) line.Add("identify_only", true);
    Emit(line);
  }

 private:
  JsonLine Begin(const char* type) const {
    JsonLine line;
    line.Add("type", type);
    if (!port_.empty()) line.Add("port", port_);
    return line;
  }
  void Emit(const JsonLine& line) {
    std::fprintf(out_, "%s\n", line.str().c_str());
    std::fflush(out_);
  }

  std::FILE* out_;
  std::string port_;
  bool identifyPass_ = false;
  std::string kind_;
  int index_ = 0;
  int total_ = 0;
  uint64_t bytes_ = 0;
  uint32_t segments_ = 0;
  bool started_ = false;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace

const char* ExitClassName(int exitStatus) {
  switch (exitStatus) {
    case kExitSuccess: return "success";
    case kExitRefused: return "refused";
    case kExitUsage: return "usage";
    case kExitNoDevice: return "no-device";
    case kExitWriteFailed: return "write-failed";
    default: return "other";
  }
}

const char* PlanActionName(PlanAction action) {
  switch (action) {
    case PlanAction::Write: return "write";
    case PlanAction::UpToDate: return "up-to-date";
    case PlanAction::Refused: return "refused";
    case PlanAction::NotReached: return "not-reached";
  }
  return "unknown";
}

std::unique_ptr<RunOutput> MakeTextOutput(std::FILE* out, bool terminal) {
  return std::make_unique<TextOutput>(out, terminal);
}

std::unique_ptr<RunOutput> MakeJsonOutput(std::FILE* out, std::string port, bool identifyPass) {
  return std::make_unique<JsonOutput>(out, std::move(port), identifyPass);
}

std::string DockReportText(const DockReport& r) {
  std::string s;
  s += "dock: " + r.port + " at " + std::to_string(r.baud) + " baud\n";
  s += "hardware: " + OrUnknown(r.hardware);
  if (!r.model.empty()) s += ", model " + r.model;
  if (r.stackNumber >= 0) s += ", stack " + std::to_string(r.stackNumber);
  s += "\n";
  s += "software: " + (r.emergency ? std::string("EMERGENCY boot mode") : OrUnknown(r.softwareVersion)) + "\n";
  s += std::string("manufacturer: ") + (r.manufacturerMatched ? "matched" : "not confirmed") + "\n";
  s += std::string("charger: ") + (!r.chargerChecked ? "not asked" : r.chargerConnected ? "connected" : "not connected");
  s += ", battery: " + (r.batteryLevel < 0 ? std::string("not asked") : "level " + std::to_string(r.batteryLevel)) + "\n";
  if (!r.moduleVersion.empty()) s += "BT/Wi-Fi module: " + r.moduleVersion + "\n";
  const char* verb = r.identifyOnly ? "would write" : "will write";
  for (const ImagePlan& p : r.plan) {
    const std::string change = OrUnknown(p.oldVersion) + " -> " + OrUnknown(p.newVersion);
    switch (p.action) {
      case PlanAction::Write:
        s += std::string(verb) + " " + ImageKindName(p.romType) + " " + change + "\n";
        break;
      case PlanAction::UpToDate:
        s += std::string("up to date: ") + ImageKindName(p.romType) + " " + OrUnknown(p.oldVersion) + "\n";
        break;
      case PlanAction::Refused:
        s += std::string("refused: ") + ImageKindName(p.romType) + " " + change + " (message " +
             std::to_string(p.messageId) + ")\n";
        break;
      case PlanAction::NotReached:
        s += std::string("not reached: ") + ImageKindName(p.romType) + "\n";
        break;
    }
  }
  return s;
}

void AddDockReport(JsonLine& line, const DockReport& r) {
  line.Add("dock_port", r.port).Add("baud", r.baud).Add("hardware", r.hardware).Add("model", r.model);
  if (r.stackNumber >= 0) {
    line.Add("stack_number", r.stackNumber);
  } else {
    line.AddNull("stack_number");
  }
  line.Add("software", r.software).Add("software_version", r.softwareVersion).Add("emergency", r.emergency);
  line.Add("manufacturer_matched", r.manufacturerMatched);
  if (r.chargerChecked) {
    line.Add("charger_connected", r.chargerConnected);
  } else {
    line.AddNull("charger_connected");
  }
  if (r.batteryLevel >= 0) {
    line.Add("battery_level", r.batteryLevel);
  } else {
    line.AddNull("battery_level");
  }
  line.Add("module_version", r.moduleVersion).Add("identify_only", r.identifyOnly);
  std::string plan = "[";
  for (const ImagePlan& p : r.plan) {
    if (plan.size() > 1) plan += ',';
    JsonLine item;
    item.Add("kind", ImageKindName(p.romType)).Add("action", PlanActionName(p.action));
    item.Add("old", p.oldVersion).Add("new", p.newVersion);
    if (p.messageId != 0) {
      item.Add("id", p.messageId);
    } else {
      item.AddNull("id");
    }
    plan += item.str();
  }
  plan += "]";
  line.AddRaw("plan", plan);
}

}  // namespace corva::cli
