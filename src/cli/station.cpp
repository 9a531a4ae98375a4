#include "cli/station.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "cli/dock_session.h"
#include "cli/firmware_check.h"
#include "cli/json_line.h"
#include "cli/outcome.h"
#include "cli/own_port_directory.h"
#include "cli/package_choice.h"
#include "cli/run_history.h"
#include "cli/run_output.h"
#include "cli/station_outcomes.h"
#include "cli/station_table.h"
#include "cli/stop_requests.h"
#include "cli/terminal_front_end.h"
#include "strings/string_table.h"
#include "strings/terminal_text.h"
#include "firmware/rom_types.h"
#include "engine/upgrade_proc.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/port_directories.h"
#include "platform/system.h"
#include "platform/settings.h"
#include "platform/thread_event_loop.h"
#include "platform/wall_clock.h"
#include "protocol/segment_cache.h"
#include "serial/port_candidates.h"
#include "signature/policy.h"
#include "strings/string_ids.h"
#include "ui_common/port_hints.h"

namespace corva::cli {

namespace {

constexpr uint32_t kPortArrived = 20;   // payload: the port name
constexpr uint32_t kTickTimer = 1;      // redraws the table
constexpr uint32_t kTickMs = 250;
constexpr const char* kStoppedBeforeChoice = "stopped before a package was chosen";

// The shared settings for reading; what an engine writes (the port it found) stays in memory, so
// docks running at once never write the shared file.
class StationSettings final : public platform::Settings {
 public:
  explicit StationSettings(const platform::Settings& shared) : shared_(shared) {}
  int GetInt(const std::string& section, const std::string& key, int fallback) const override {
    return own_.GetInt(section, key, shared_.GetInt(section, key, fallback));
  }
  std::string GetString(const std::string& section, const std::string& key, const std::string& fallback) const override {
    return own_.GetString(section, key, shared_.GetString(section, key, fallback));
  }
  void SetInt(const std::string& section, const std::string& key, int value) override { own_.SetInt(section, key, value); }
  void SetString(const std::string& section, const std::string& key, const std::string& value) override {
    own_.SetString(section, key, value);
  }

 private:
  const platform::Settings& shared_;
  platform::MemorySettings own_;
};

// A file name made of a port name: "/dev/serial/by-id/usb-FTDI_x-if00" -> "usb-FTDI_x-if00",
// "COM5" -> "COM5_" (Windows opens "COM5.log" as the port itself).
std::string PortFileName(const std::string& port) { return platform::SafeFileName(port); }

std::string TimeStamp() {
  const std::time_t now = std::time(nullptr);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", std::localtime(&now));
  return text;
}


}  // namespace

// One dock's engine and everything it runs on. Members are destroyed in reverse order: the
// engine first, then what it used.
struct StationDock {
  std::string port;
  bool identifyOnly = false;
  std::string firmware;
  int trial = -1;  // with a firmware folder: the package being tried (an identify-only run)
  std::unique_ptr<platform::PortDirectory> ports;
  std::unique_ptr<platform::SerialBackend> serial;
  std::unique_ptr<StationSettings> settings;
  std::unique_ptr<RunRow> row;  // this run's row in the history
  std::unique_ptr<RunOutput> output;
  std::unique_ptr<DockSession> session;
  std::unique_ptr<TerminalFrontEnd> frontEnd;
  struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, CloseFile> log;  // this dock's log file, never opened through a link
  std::mutex logMutex;
  std::unique_ptr<CUpgradeProc> proc;
};

class Station final : public platform::MessageTarget {
 public:
  Station(const Options& options, platform::ThreadEventLoop& loop)
      : options_(options),
        loop_(loop),
        terminal_(!options.json && isatty(STDOUT_FILENO) != 0),
        table_(stdout, terminal_),
        shared_(platform::CreateUserSettings()),
        stops_(loop, [this] { OnStopRequest(); }),
        history_(options, "station") {}

  ~Station() override {
    if (watcher_) watcher_->Watch(nullptr);
    loop_.Forget(this);
  }

  int Run() {
    // Every package is taken in and checked once, before any dock: the docks' engines write the
    // bytes checked here.
    if (!LoadKeys(policy_, &keys_, options_.json)) return kExitUsage;
    if (!options_.firmwareDir.empty()) {
      std::string why;
      std::vector<std::string> files;
      if (!FirmwareFilesIn(options_.firmwareDir, &files, &why)) {
        return UsageError(options_.json, why);
      }
      if (files.empty()) {
        return UsageError(options_.json, "no .cbz or .bin file in " + options_.firmwareDir);
      }
      for (const std::string& path : files) TakePackage(path);
      if (packages_.empty()) {
        // Nothing may be written to any dock: no port is opened.
        EndWithoutDocks(0, "no package of the folder can be written: every one was left out");
        return kExitRefused;
      }
    } else if (!options_.firmware.empty() || !options_.identify) {
      const auto file = TakeFirmwareOrSay(options_.firmware, keys_, options_.json);
      if (!file) return kExitUsage;
      const auto refusal = Refusal(file->facts);
      if (refusal.messageId != 0) {
        if (!options_.json) {
          std::printf("station: %s\n%s\n", OneLine(MessageText(refusal.messageId)).c_str(),
                      EscapeControls(refusal.line).c_str());
        }
        EndWithoutDocks(refusal.messageId, OneLine(MessageText(refusal.messageId)), refusal.line);
        return kExitRefused;
      }
      firmware_ = file->facts.path;
      records_[firmware_] = file;
    }
    logDir_ = options_.logDir.empty() ? platform::UserLogFolder() + "/station-" + TimeStamp() : options_.logDir;
    // The logs hold the docks' identities: a folder made here is the user's alone.
    if (!platform::MakeUserFolderTree(logDir_)) {
      return UsageError(options_.json, "cannot make the log folder " + logDir_);
    }
    watcher_ = platform::CreatePortDirectory(options_.portDir);
    if (options_.watch) {
      watcher_->Watch([this](unsigned event, const std::string& port) {
        if (event == platform::kDeviceArrival || event == platform::kDeviceNodesChanged) {
          loop_.Post(this, platform::Message{kPortArrived, 0, 0, std::make_shared<std::string>(port)});
        }
      });
    }
    const auto candidates = CandidatePorts(*watcher_);
    if (!options_.json) {
      std::printf("station: %zu port%s, logs in %s\n", candidates.size(), candidates.size() == 1 ? "" : "s",
                  logDir_.c_str());
      std::fflush(stdout);
    }
    for (const auto& port : candidates) StartDock(port, options_.identify);
    if (!options_.watch && docks_.empty()) {
      if (options_.json) {
        // The one line of a station without ports: about no port, and what it ends with.
        const Json line = {{"type", "result"}, {"port", nullptr}, {"id", 0},
                           {"text", "no port of the converter found"}, {"exit", static_cast<int>(kExitNoDevice)},
                           {"class", ExitClassName(kExitNoDevice)}};
        std::printf("%s\n", JsonLine(line).c_str());
        std::fflush(stdout);
      }
      Summary();
      return kExitNoDevice;
    }
    loop_.SetTimer(this, kTickTimer, kTickMs);
    loop_.Run();
    loop_.KillTimer(this, kTickTimer);
    StopAll();
    Summary();
    return StationExitStatus(docks_);
  }

  intptr_t HandleMessage(const platform::Message& message) override {
    if (message.id == kPortArrived) {
      OnArrival(*static_cast<const std::string*>(message.payload.get()));
    } else if (message.id == platform::WM_TIMER) {
      OnTick();
    }
    return 0;
  }

 private:
  // The signature's verdict under this station's policy (a refusal's message and line).
  signature::SignatureRefusal Refusal(const FirmwareFacts& facts) const {
    return signature::RefuseSignature(facts.signature, facts.trustedKeys, policy_.require, facts.name);
  }

  // A package of the folder, taken in and checked: kept for the docks' trials, or left out with
  // its reason (it cannot be read, it is damaged, its signature is refused).
  void TakePackage(const std::string& path) {
    auto file = TakeFirmwareFile(path, keys_);
    const FirmwareFacts& facts = file->facts;
    int id = IntakeMessage(facts);
    std::string line = IntakeNote(facts);
    if (id == 0 && facts.damage != FirmwareDamage::None) id = IDS_WRONG_BSP_VER;
    if (id == 0) {
      const auto refusal = Refusal(facts);
      id = refusal.messageId;
      line = refusal.line;
    }
    if (id == 0) {
      packages_.push_back(path);
      records_[path] = std::move(file);
      return;
    }
    leftOut_.push_back(line);
    if (options_.json) {
      const Json json = {{"type", "left_out"}, {"file", path}, {"id", id}, {"text", OneLine(MessageText(id))},
                         {"detail", line}};
      std::printf("%s\n", JsonLine(json).c_str());
    } else {
      std::printf("left out: %s\n", EscapeControls(line).c_str());
    }
    std::fflush(stdout);
  }

  // The station ends before any port is opened: nothing of the firmware may be written.
  void EndWithoutDocks(int id, const std::string& text, const std::string& detail = {}) {
    if (options_.json) {
      Json line = {{"type", "result"}, {"port", nullptr}, {"id", id}, {"text", text},
                   {"exit", static_cast<int>(kExitRefused)}, {"class", ExitClassName(kExitRefused)}};
      if (!detail.empty()) line["detail"] = detail;
      std::printf("%s\n", JsonLine(line).c_str());
    } else if (id == 0) {
      std::printf("station: %s\n", text.c_str());
    }
    std::fflush(stdout);
  }

  // With a firmware folder, a dock is first tried with each package in turn; the write run (or,
  // with --identify, the report) follows once the package is chosen.
  void StartDock(const std::string& port, bool identifyOnly) {
    dockSerial_[port] = platform::PortUsbSerial(*watcher_, port);
    // --identify holds for every dock, those plugged in later too: nothing is ever written.
    identifyOnly = identifyOnly || options_.identify;
    if (packages_.empty()) {
      StartDockRun(port, identifyOnly, firmware_, -1);
    } else {
      trials_[port].clear();
      StartDockRun(port, true, packages_.front(), 0);
    }
  }

  void StartDockRun(const std::string& port, bool identifyOnly, const std::string& firmware, int trial) {
    auto dock = std::make_unique<StationDock>();
    StationDock& d = *dock;
    d.port = port;
    d.identifyOnly = identifyOnly;
    d.firmware = firmware;
    d.trial = trial;
    d.ports = std::make_unique<OwnPortDirectory>(platform::CreatePortDirectory(options_.portDir), port);
    d.serial = platform::CreateSerialBackend(d.ports.get());
    d.settings = std::make_unique<StationSettings>(*shared_);
    const int row = table_.Row(port);
    table_.Reset(row);
    if (table_.line(row).serial.empty()) table_.line(row).serial = platform::PortUsbSerial(*d.ports, port);
    d.output = trial >= 0               ? MakeQuietOutput()
               : options_.json ? MakeJsonOutput(stdout, port, identifyOnly)
                               : table_.OutputFor(row);
    d.session = std::make_unique<DockSession>(loop_, *d.output, [this, &d] { OnFinished(d); }, false);
    d.frontEnd = std::make_unique<TerminalFrontEnd>(loop_, *d.session, options_.answer == 0 ? IDNO : options_.answer);
    const std::string logPath = logDir_ + "/" + PortFileName(port) + (identifyOnly ? "-identify" : "") + ".log";
    std::string why;
    d.log.reset(platform::OpenAppendFile(logPath, &why));
    if (!d.log) {
      std::fprintf(stderr, "corvadock-cli: %s: %s; left as it is, this dock's log is not written\n", logPath.c_str(),
                   why.c_str());
    }
    d.proc = std::make_unique<CUpgradeProc>(EnginePlatform{*d.serial, *d.ports, *d.settings, clock_, *d.frontEnd});
    d.proc->Start();
    d.session->Attach(d.proc.get());
    CUpgradeWorker* worker = d.proc->worker();
    d.frontEnd->SetWorker(worker);
    auto writeLine = [&d, verbose = options_.verbose](const LogLine& line) {
      const std::string formatted = LogFileLine(line);
      std::lock_guard lock(d.logMutex);
      if (d.log) {
        std::fwrite(formatted.data(), 1, formatted.size(), d.log.get());
        std::fflush(d.log.get());
      }
      if (verbose) std::fprintf(stderr, "%s: %s", EscapeControls(d.port).c_str(), formatted.c_str());
    };
    for (const auto& line : worker->log().Lines()) writeLine(line);
    worker->log().AddListener(writeLine);
    // The engine is idle: the direct calls are safe. The port is fixed, so this engine never
    // probes another dock's port.
    // Found on the converter's ports, not named by the user: a port that is still settling after
    // the dock came back gets the retries.
    worker->SelectPort(port, options_.baud, false);
    worker->SetConnectionProfile(CommandLineProfile(options_));
    worker->SetSegmentCache(&segments_);
    worker->SetSignaturePolicy(policy_);
    const auto record = records_.find(d.firmware);
    if (record != records_.end()) {
      worker->SetFirmware(record->second);
    } else {
      worker->SetFilePath(d.firmware);  // none: an identify-only run without firmware
    }
    const intptr_t flags = (options_.forceBtWifi ? START_FORCE_BT_WIFI : 0) |
                           (options_.forceStack ? START_FORCE_STACK : 0) |
                           (options_.forceBoot ? START_FORCE_BOOT : 0) | (identifyOnly ? START_IDENTIFY_ONLY : 0);
    d.proc->Post(WM_USER_START_UPGRADE, 0, flags);
    // Begun while the engine starts; the station's one writer keeps every dock's rows.
    d.row = std::make_unique<RunRow>(history_, *d.ports, port, record != records_.end() ? &record->second->facts : nullptr,
                                     d.log ? logPath : std::string(), identifyOnly);
    d.session->SetRow(d.row.get());
    active_[port] = std::move(dock);
    docks_[port];
  }

  void OnFinished(StationDock& d) {
    // A run can say twice that it is over (a refusal at loading posts the buttons back, and the
    // request's end again): only the first counts, while the dock is still the port's active one.
    const auto active = active_.find(d.port);
    if (active == active_.end() || active->second.get() != &d) return;
    const std::string port = d.port;
    const bool identifyOnly = d.identifyOnly;
    const int id = d.session->lastMessage();
    const auto& report = d.session->report();
    const bool reported = report.has_value();
    const RunEndFacts facts = d.session->EndFacts(identifyOnly ? RunEndState::IdentifyOnly : RunEndState::Ended);
    const OutcomeClass outcome = OutcomeClassOfRun(facts);
    const int status = ExitStatusOfClass(outcome);
    const RunEnd end{id, identifyOnly, reported, false, d.session->switchSent(), facts.upToDate};
    bool writeNeeded = false;
    if (identifyOnly && reported) {
      for (const ImagePlan& p : report->plan) writeNeeded = writeNeeded || p.action == PlanAction::Write;
    }
    std::string text = d.session->OutcomeText(outcome);
    if (options_.identify && writeNeeded) text = IdentifiedText(*report);
    d.frontEnd->SetWorker(nullptr);
    d.proc->Post(WM_CLOSE, 0, 0);
    d.proc->Join();
    if (d.trial >= 0) {
      // A package tried: its row has the run's own outcome (nothing of it is printed).
      d.row->End(id, d.session->OutcomeText(outcome), status);
      OnTrialFinished(d);
      return;
    }
    // A write answered OK is checked when the dock is back: it must not ask for the same image.
    std::string notTaken;
    if (!identifyOnly) {
      if (status == kExitSuccess && reported) {
        lastWrite_[port] = *report;
      } else {
        lastWrite_.erase(port);
      }
    } else if (writeNeeded && !options_.identify && lastWrite_.count(port)) {
      notTaken = ImagesNotTaken(lastWrite_[port], *report);
    }
    // The row says what the port's result line says, or the run's own outcome when none is printed.
    if (!notTaken.empty()) {
      d.row->End(0, notTaken, kExitWriteFailed);
    } else {
      d.row->End(id, text, status);
    }
    if (!notTaken.empty()) {
      FinishNotTaken(port, *d.output, notTaken);
    } else if (options_.identify || !identifyOnly || !writeNeeded) {
      d.output->Result(id, text, status);
      // The port keeps the outcome of its dock's write: an identify pass that follows it (the
      // dock back from its reboot, or silent) never turns it into "no dock" or "nothing to write".
      PortOutcome& o = docks_[port];
      ApplyRun(o, end, text);
      table_.Finish(table_.Row(port), o.text.empty() ? "done" : o.text, o.status);
      // On the terminal the plan goes below the table, when the station ends.
      if (options_.identify && reported && !options_.json) plans_.push_back(EscapeControls(port) + ":\n" + DockReportText(*report));
    }
    // Destroyed from the terminal's loop once this handler is over.
    finished_.push_back(std::move(active_[port]));
    active_.erase(port);
    if (writeNeeded && notTaken.empty() && !options_.identify && StartsNewRuns(stops_.count())) StartDock(port, false);
    QuitWhenDone();
  }

  // A dock whose write was answered OK but that came back without the image: a failure, said
  // once; the dock is not written again in this session.
  void FinishNotTaken(const std::string& port, RunOutput& output, const std::string& text) {
    output.Result(0, text, kExitWriteFailed);
    PortOutcome& o = docks_[port];
    ApplyNotTaken(o, text);
    table_.Finish(table_.Row(port), o.text, o.status);
    notTaken_.insert(port);
    lastWrite_.erase(port);
  }

  // "would write stack 1.0.20 -> 1.0.27, ...": an identify pass's plan in one line.
  // A package tried on a dock: the next one, or the choice once every package was tried.
  void OnTrialFinished(StationDock& d) {
    const std::string port = d.port;
    const int id = d.session->lastMessage();
    const auto& report = d.session->report();
    auto& trials = trials_[port];
    trials.push_back(TrialOf(d.firmware, id, report ? &*report : nullptr));
    if (report) trialReports_[port][d.firmware] = *report;
    const int next = d.trial + 1;
    finished_.push_back(std::move(active_[port]));
    active_.erase(port);
    if (!report && ExitStatusFor(id) == kExitNoDevice) {
      // No dock on this port: its outcome is the run's, whatever the package.
      FinishDock(port, id, ExitStatusOfRun(RunEndFacts{id, false, false, RunEndState::IdentifyOnly}),
                 OneLine(MessageText(id)), false, nullptr);
    } else if (!StartsNewRuns(stops_.count())) {
      FinishDock(port, 0, kExitRefused, kStoppedBeforeChoice, true, nullptr);
    } else if (static_cast<size_t>(next) < packages_.size()) {
      StartDockRun(port, true, packages_[static_cast<size_t>(next)], next);
    } else {
      const PackageChoice choice = ChoosePackage(trials);
      if (choice.kind == ChoiceKind::UpToDate) {
        FinishDock(port, 0, kExitSuccess, DescribeChoice(choice), true, nullptr);
      } else if (choice.kind == ChoiceKind::NoneFits && !leftOut_.empty()) {
        // A package left out might have been the one: the dock is refused with their reasons.
        std::string text = "no package that passed the check fits this dock; left out:";
        for (size_t i = 0; i < leftOut_.size(); ++i) text += (i == 0 ? " " : "; ") + leftOut_[i];
        FinishDock(port, 0, kExitRefused, text, true, nullptr);
      } else if (choice.kind != ChoiceKind::Chosen) {
        FinishDock(port, 0, kExitRefused, DescribeChoice(choice), true, nullptr);
      } else if (options_.identify) {
        // The chosen package's plan: its trial was the run that made it.
        FinishDock(port, 0, kExitSuccess, DescribeChoice(choice), true, &choice.path);
      } else {
        auto output = options_.json ? MakeJsonOutput(stdout, port) : table_.OutputFor(table_.Row(port));
        const std::string notTaken =
            lastWrite_.count(port) ? ImagesNotTaken(lastWrite_[port], trialReports_[port][choice.path]) : "";
        if (!notTaken.empty()) {
          FinishNotTaken(port, *output, notTaken);
        } else {
          output->Notice(DescribeChoice(choice));
          StartDockRun(port, false, choice.path, -1);
        }
      }
    }
    QuitWhenDone();
  }

  // The station ends once no dock runs, unless it watches for more and nothing asked it to stop.
  void QuitWhenDone() {
    if (active_.empty() && (!options_.watch || !StartsNewRuns(stops_.count()))) loop_.Quit();
  }

  // A dock's end decided without a write run of its own: printed on its row (or as its JSON lines).
  void FinishDock(const std::string& port, int id, int status, const std::string& text, bool dockFound,
                  const std::string* chosen) {
    auto output = options_.json ? MakeJsonOutput(stdout, port) : table_.OutputFor(table_.Row(port));
    if (chosen != nullptr) {
      const std::string choice = DescribeChoice(PackageChoice{ChoiceKind::Chosen, *chosen, {}});
      const DockReport& report = trialReports_[port][*chosen];
      output->Notice(choice);
      output->Dock(report);
      // On the terminal the plan goes below the table, when the station ends.
      if (!options_.json) plans_.push_back(EscapeControls(port + ": " + choice) + "\n" + DockReportText(report));
    }
    output->Result(id, text, status);
    PortOutcome decided;
    decided.id = id;
    decided.status = status;
    decided.dockFound = dockFound;
    decided.text = text;
    PortOutcome& o = docks_[port];
    ApplyDecision(o, decided);
    table_.Finish(table_.Row(port), o.text.empty() ? "done" : o.text, o.status);
  }

  // A port that came (back) while watching: a new dock is upgraded; a dock that has had its run
  // (it reboots at the end) is first identified, and written only when it needs it.
  void OnArrival(const std::string& port) {
    if (!StartsNewRuns(stops_.count())) return;
    for (const auto& p : CandidatePorts(*watcher_)) {
      if (active_.count(p)) continue;
      // Another dock where one had its run: a new dock, whatever was written to the one before.
      const bool another = docks_.count(p) && AnotherDock(dockSerial_[p], platform::PortUsbSerial(*watcher_, p));
      if (another) {
        lastWrite_.erase(p);
        notTaken_.erase(p);
      }
      if (notTaken_.count(p)) continue;
      if (p != port && docks_.count(p) && !another) continue;
      const auto known = docks_.find(p);
      StartDock(p, !another && known != docks_.end() && known->second.dockFound);
    }
  }

  // Ended docks are destroyed here, outside their own handlers, with nothing left queued for them.
  void ReleaseFinished() {
    for (auto& d : finished_) loop_.Forget(d->session.get());
    finished_.clear();
  }

  void OnTick() {
    ReleaseFinished();
    table_.Redraw();
  }

  // Ctrl+C, SIGTERM or SIGHUP: no new docks; each running dock stops or goes on by the same rule
  // as a single run (a dock being written is not left in its loader on the first Ctrl+C).
  void OnStopRequest() {
    if (watcher_) watcher_->Watch(nullptr);
    std::vector<std::string> stopping;
    bool goesOn = false;
    for (const auto& [port, d] : active_) {
      switch (RunStopAfter(stops_.count(), d->session->switchSent())) {
        case RunStop::StopNow: stopping.push_back(port); break;
        case RunStop::WarnAndGoOn: goesOn = true; break;
        case RunStop::GoOn: break;
      }
    }
    for (const auto& port : stopping) StopDock(port);
    if (goesOn && !announced_) {
      announced_ = true;
      if (!options_.json) {
        table_.Note("interrupted: no new docks; the running downloads go on, as stopping now leaves their docks in "
                    "their loaders (Ctrl+C again stops them anyway)");
      }
    }
    QuitWhenDone();
    table_.Redraw();
  }

  // A running dock stopped by the station, before its run's end: its engine is ended now, and its
  // row and result say whether it was stopped while writing.
  void StopDock(const std::string& port) {
    const auto found = active_.find(port);
    if (found == active_.end()) return;
    StationDock& d = *found->second;
    d.frontEnd->SetWorker(nullptr);
    d.proc->Post(WM_CLOSE, 0, 0);
    d.proc->Join();
    // Stopped while writing only when the dock had been told to switch into its loader (its report,
    // which says so, may still be on its way to this loop).
    const bool switchSent = d.session->switchSent() || d.frontEnd->loaderSwitchAnnounced();
    const RunEnd end{0, d.identifyOnly, d.session->report().has_value() || switchSent, true, switchSent};
    const PortOutcome stopped = OutcomeOfRun(end, "");
    d.row->End(0, stopped.text, stopped.status);
    const bool trial = d.trial >= 0;
    if (!trial) {
      if (stopped.status == kExitWriteFailed) {
        d.output->Notice(ui::LeftInLoaderAdvice());
        leftInLoader_ = true;
      }
      d.output->Result(0, stopped.text, stopped.status);
      PortOutcome& o = docks_[port];
      ApplyRun(o, end, "");
      table_.Finish(table_.Row(port), o.text, o.status);
    }
    finished_.push_back(std::move(found->second));
    active_.erase(found);
    // A package being tried prints nothing of its own: the port's end is said for it.
    if (trial) FinishDock(port, 0, kExitRefused, kStoppedBeforeChoice, true, nullptr);
  }

  void StopAll() {
    while (!active_.empty()) StopDock(active_.begin()->first);
    ReleaseFinished();
  }

  void Summary() {
    if (options_.json) return;
    table_.Summary();
    // Said once for every dock the stop left in its loader.
    if (leftInLoader_) std::printf("\n%s\n", ui::LeftInLoaderAdvice());
    for (const auto& plan : plans_) std::fputs(plan.c_str(), stdout);
  }

  const Options& options_;
  platform::ThreadEventLoop& loop_;
  bool terminal_;
  StationTable table_;
  std::unique_ptr<platform::Settings> shared_;
  // Before the history, so destroyed after it: a closing console on Windows waits for the rows.
  StopRequests stops_;
  RunHistory history_;  // before the docks: their rows are written by its one writer
  platform::SystemWallClock clock_;
  // The docks' compressed segments: one package written to many docks is compressed once.
  // Declared before the docks, whose engines use it, so that it outlives them.
  SegmentCache segments_;
  std::string firmware_;
  std::string logDir_;
  std::unique_ptr<platform::PortDirectory> watcher_;
  std::map<std::string, std::unique_ptr<StationDock>> active_;
  std::vector<std::unique_ptr<StationDock>> finished_;
  std::map<std::string, PortOutcome> docks_;
  bool announced_ = false;
  bool leftInLoader_ = false;  // a dock stopped while being written
  // With a firmware folder: its packages, each dock's trials and the report of each trial.
  std::vector<std::string> packages_;
  // Every firmware file as it was taken in, by path: what the docks' engines write.
  std::map<std::string, std::shared_ptr<const FirmwareFile>> records_;
  std::vector<std::string> leftOut_;  // the folder's packages left out, each with its reason
  signature::SignaturePolicy policy_ = PolicyOf(options_);
  signature::TrustedKeys keys_;
  std::map<std::string, std::vector<PackageTrial>> trials_;
  std::map<std::string, std::map<std::string, DockReport>> trialReports_;
  std::vector<std::string> plans_;
  // Each port's last write run that ended in success (its report), and the ports whose dock did
  // not take what it was written: they are left alone for the rest of the session.
  std::map<std::string, DockReport> lastWrite_;
  std::set<std::string> notTaken_;
  // The USB serial number of the converter each port's last run began on (empty when it has none).
  std::map<std::string, std::string> dockSerial_;
};

int RunStation(const Options& options) {
  platform::ThreadEventLoop loop;
  loop.BindToCurrentThread();
  Station station(options, loop);
  return station.Run();
}

}  // namespace corva::cli
