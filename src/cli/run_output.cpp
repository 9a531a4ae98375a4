#include "cli/run_output.h"

#include <algorithm>

#include "cli/json_line.h"
#include "cli/outcome.h"
#include "firmware/rom_types.h"
#include "signature/policy.h"
#include "strings/terminal_text.h"

namespace corva::cli {

namespace {

// A text of the dock's (or of a package's) inside a report line, escaped.
std::string OrUnknown(const std::string& text) { return text.empty() ? "unknown" : EscapeControls(text); }

class TextOutput final : public RunOutput {
 public:
  TextOutput(std::FILE* out, bool terminal) : out_(out), progress_(out, terminal) {}

  void Status(int, const std::string& text) override { Line(text); }
  void BeginImage(const std::string& kind, int index, int total, uint64_t bytes, uint32_t segments) override {
    progress_.BeginImage(kind, index, total, bytes, segments);
  }
  void Progress(uint32_t segments, std::chrono::steady_clock::time_point when) override {
    progress_.Update(segments, when);
  }
  void Message(int id, const std::string& text) override {
    Line("message " + std::to_string(id) + ": " + text);
    if (!detail_.empty()) Line(detail_);
  }
  void Firmware(const FirmwareFacts& facts) override { Line(FirmwareLine(facts)); }
  void Detail(const std::string& line) override { detail_ = line; }
  void Question(int, const std::string& text, bool yes, const char* how) override {
    if (std::string(how) == "terminal") return;  // the prompt and the reply are on the terminal already
    std::string line = "question: " + text + " [" + (yes ? "yes" : "no");
    if (std::string(how) == "no terminal") line += ": standard input is not a terminal";
    if (std::string(how) == "stop request") line += ": the run is being stopped";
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
  // One line on the terminal: a dock's or a package's text in it cannot start a line of its own
  // or reach the terminal as a control sequence.
  void Line(const std::string& text) {
    progress_.Break();
    std::fprintf(out_, "%s\n", EscapeControls(text).c_str());
    std::fflush(out_);
  }

  std::FILE* out_;
  ProgressDisplay progress_;
  std::string detail_;
};

// The report as the fields of a "dock" line.
Json DockReportJson(const DockReport& r) {
  Json plan = Json::array();
  for (const ImagePlan& p : r.plan) {
    plan.push_back({{"kind", ImageKindName(p.romType)}, {"action", PlanActionName(p.action)}, {"old", p.oldVersion},
                    {"new", p.newVersion}, {"id", p.messageId != 0 ? Json(p.messageId) : Json()}});
  }
  return {{"dock_port", r.port},
          {"baud", r.baud},
          {"hardware", r.hardware},
          {"model", r.model},
          {"stack_number", r.stackNumber >= 0 ? Json(r.stackNumber) : Json()},
          {"software", r.software},
          {"software_version", r.softwareVersion},
          {"emergency", r.emergency},
          {"manufacturer_matched", r.manufacturerMatched},
          {"charger_connected", r.chargerChecked ? Json(r.chargerConnected) : Json()},
          {"battery_level", r.batteryLevel >= 0 ? Json(r.batteryLevel) : Json()},
          {"module_version", r.moduleVersion},
          {"identify_only", r.identifyOnly},
          {"plan", plan}};
}

class JsonOutput final : public RunOutput {
 public:
  JsonOutput(std::FILE* out, std::string port, bool identifyPass)
      : out_(out), port_(std::move(port)), identifyPass_(identifyPass) {}

  void Status(int id, const std::string& text) override { Emit("status", {{"id", id}, {"text", text}}); }
  void BeginImage(const std::string& kind, int index, int total, uint64_t bytes, uint32_t segments) override {
    kind_ = kind;
    index_ = index;
    total_ = total;
    bytes_ = bytes;
    segments_ = segments;
    rate_.Begin(bytes);
    Progress(0, std::chrono::steady_clock::now());
  }
  void Progress(uint32_t segments, std::chrono::steady_clock::time_point when) override {
    if (segments_ == 0) return;
    rate_.Written(segments, when);
    const uint64_t done = rate_.bytesDone();
    Json rate, secondsLeft;  // null until measured
    if (const auto measured = rate_.rate()) {
      rate = OneDecimal(*measured);
      secondsLeft = OneDecimal(static_cast<double>(rate_.bytesLeft()) / *measured);
    }
    Emit("progress", {{"image", index_}, {"images", total_}, {"kind", kind_}, {"bytes", done}, {"total", bytes_},
                      {"percent", static_cast<int>(uint64_t{segments} * 100 / segments_)}, {"rate", rate},
                      {"seconds_left", secondsLeft}});
  }
  void Message(int id, const std::string& text) override {
    Json fields = {{"id", id}, {"text", text}};
    if (!detail_.empty()) fields["detail"] = detail_;
    Emit("message", fields);
  }
  void Firmware(const FirmwareFacts& facts) override {
    std::fprintf(out_, "%s\n", FirmwareJsonLine(facts, port_).c_str());
    std::fflush(out_);
  }
  void Detail(const std::string& line) override { detail_ = line; }
  void Question(int id, const std::string& text, bool yes, const char* how) override {
    Emit("question", {{"id", id}, {"text", text}, {"answer", yes ? "yes" : "no"}, {"answered_by", how}});
  }
  void Notice(const std::string& text) override { Emit("notice", {{"text", text}}); }
  void Dock(const DockReport& report) override { Emit("dock", DockReportJson(report)); }
  std::FILE* PromptStream() const override { return stderr; }
  void Result(int id, const std::string& text, int exitStatus) override {
    Json fields = {{"id", id}, {"text", text}, {"exit", exitStatus}, {"class", ExitClassName(exitStatus)}};
    if (identifyPass_) fields["identify_only"] = true;
    if (!detail_.empty()) fields["detail"] = detail_;
    Emit("result", fields);
  }

 private:
  // A line of `type`, with the port in station mode, then `fields` in their order.
  void Emit(const char* type, const Json& fields) {
    Json line = {{"type", type}};
    if (!port_.empty()) line["port"] = port_;
    line.update(fields);
    std::fprintf(out_, "%s\n", JsonLine(line).c_str());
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
  DownloadRate rate_;
  std::string detail_;
};

}  // namespace

std::string FirmwareLine(const FirmwareFacts& f) {
  std::string line = "firmware: " + f.name;
  if (!f.taken()) return line + " (not read)";
  if (f.sha256) line += " (sha256 " + *f.sha256 + ")";
  line += ", " + signature::SignatureSummary(f.signature);
  return line;
}

std::string FirmwareJsonLine(const FirmwareFacts& f, const std::string& port) {
  Json line = {{"type", "firmware"}};
  if (!port.empty()) line["port"] = port;
  const bool taken = f.taken();
  line.update(Json{{"file", f.path},
                   {"size", taken ? Json(f.read.size) : Json()},
                   {"sha256", f.sha256 ? Json(*f.sha256) : Json()},
                   {"signature", taken ? Json(signature::SignatureStateName(f.signature.state)) : Json()},
                   {"signature_key", f.signature.keyId.empty() ? Json() : Json(f.signature.keyId)},
                   {"signature_text", taken ? Json(signature::SignatureSummary(f.signature)) : Json()},
                   {"damage", f.damage == FirmwareDamage::None ? Json() : Json(DamageText(f.damage))}});
  return JsonLine(line);
}

const char* ExitClassName(int exitStatus) {
  switch (exitStatus) {
    case kExitSuccess: return "success";
    case kExitRefused: return "refused";
    case kExitUsage: return "usage";
    case kExitNoDevice: return "no-device";
    case kExitWriteFailed: return "write-failed";
    case kExitUpToDate: return "up-to-date";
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

int UsageError(bool json, const std::string& text) {
  std::fprintf(stderr, "corvadock-cli: %s\n", text.c_str());
  if (json) MakeJsonOutput(stdout)->Result(0, text, kExitUsage);
  return kExitUsage;
}

std::string DockReportText(const DockReport& r) {
  std::string s;
  s += "dock: " + EscapeControls(r.port) + " at " + std::to_string(r.baud) + " baud\n";
  s += "hardware: " + OrUnknown(r.hardware);
  if (!r.model.empty()) s += ", model " + EscapeControls(r.model);
  if (r.stackNumber >= 0) s += ", stack " + std::to_string(r.stackNumber);
  s += "\n";
  s += "software: " + (r.emergency ? std::string("EMERGENCY boot mode") : OrUnknown(r.softwareVersion)) + "\n";
  s += std::string("manufacturer: ") + (r.manufacturerMatched ? "matched" : "not confirmed") + "\n";
  s += std::string("charger: ") + (!r.chargerChecked ? "not asked" : r.chargerConnected ? "connected" : "not connected");
  s += ", battery: " + (r.batteryLevel < 0 ? std::string("not asked") : "level " + std::to_string(r.batteryLevel)) + "\n";
  if (!r.moduleVersion.empty()) s += "BT/Wi-Fi module: " + EscapeControls(r.moduleVersion) + "\n";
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

}  // namespace corva::cli
