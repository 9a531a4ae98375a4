#include "cli/upgrade_session.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <iostream>
#include <mutex>

#include "cli/outcome.h"
#include "cli/dock_session.h"
#include "cli/firmware_check.h"
#include "cli/run_history.h"
#include "cli/run_output.h"
#include "cli/stop_requests.h"
#include "cli/terminal_front_end.h"
#include "engine/run_notes.h"
#include "strings/string_table.h"
#include "engine/upgrade_proc.h"
#include "platform/files.h"
#include "platform/port_directories.h"
#include "platform/settings.h"
#include "platform/system.h"
#include "platform/thread_event_loop.h"
#include "platform/wall_clock.h"
#include "serial/port_names.h"
#include "strings/terminal_text.h"
#include "ui_common/port_hints.h"

namespace corva::cli {

int RunUpgrade(const Options& options) {
  // The trusted keys, then the firmware file taken in once, before any port is opened: a file
  // that cannot be read is a usage error; --identify may run without one.
  const signature::SignaturePolicy policy = PolicyOf(options);
  signature::TrustedKeys keys;
  if (!LoadKeys(policy, &keys, options.json)) return kExitUsage;
  std::shared_ptr<const FirmwareFile> firmware;
  if (!options.firmware.empty()) {
    firmware = TakeFirmwareOrSay(options.firmware, keys, options.json);
    if (!firmware) return kExitUsage;
  }

  platform::ThreadEventLoop mainLoop;
  mainLoop.BindToCurrentThread();
  const std::unique_ptr<RunOutput> output =
      options.json ? MakeJsonOutput(stdout) : MakeTextOutput(stdout, isatty(STDOUT_FILENO) != 0);
  bool finished = false;  // the run ended by itself
  DockSession session(mainLoop, *output, [&] {
    finished = true;
    mainLoop.Quit();
  }, true);
  TerminalFrontEnd frontEnd(mainLoop, session, options.answer);
  // Ctrl+C, SIGTERM and SIGHUP: a dock being written is not left in its loader on one Ctrl+C.
  // Declared before the history, whose end (the row written) a closing console on Windows waits for.
  bool stopped = false;
  bool warned = false;
  StopRequests stops(mainLoop, [&] {
    if (finished || stopped) return;
    switch (RunStopAfter(stops.count(), session.switchSent())) {
      case RunStop::GoOn:
        return;
      case RunStop::WarnAndGoOn:
        if (!warned) output->Notice(StopWarning());
        warned = true;
        return;
      case RunStop::StopNow:
        stopped = true;
        mainLoop.Quit();
        return;
    }
  });
  // A question waiting on the terminal gives way to a stop as the rule has it (a first Ctrl+C while
  // the dock is written is said once the question is answered).
  session.SetStopCheck([&] { return RunStopAfter(stops.count(), session.switchSent()) == RunStop::StopNow; });

  auto ports = platform::CreatePortDirectory(options.portDir);
  auto serialBackend = platform::CreateSerialBackend(ports.get());
  auto userSettings = platform::CreateUserSettings();
  platform::SerialBackend& serial = *serialBackend;
  platform::Settings& settings = *userSettings;
  platform::SystemWallClock clock;

  // The log names the dock and its owner's firmware: the user's alone, like every other log,
  // and begun afresh for this run.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> logFile(nullptr, std::fclose);
  if (!options.logFile.empty()) {
    std::string why;
    logFile.reset(platform::OpenAppendFile(options.logFile, &why));
    std::error_code error;
    if (logFile) std::filesystem::resize_file(platform::PathFromUtf8(options.logFile), 0, error);
    if (!logFile || error) {
      return UsageError(options.json, "cannot write the log file " + options.logFile + ": " +
                                          (logFile ? error.message() : why));
    }
  }
  std::atomic<bool> permissionDenied{false};
  // Opened on a thread of its own: a history that is slow or cannot be kept holds nothing up.
  RunHistory history(options, "cli");
  std::unique_ptr<RunRow> row;

  int status;
  OutcomeClass outcome = OutcomeClass::Refused;
  std::string port;  // the port given, as the system lists it
  {
    CUpgradeProc proc({serial, *ports, settings, clock, frontEnd});
    proc.Start();
    session.Attach(&proc);
    CUpgradeWorker* worker = proc.worker();
    frontEnd.SetWorker(worker);
    // Lines of the engine thread, as the log window shows them: those the worker wrote while it
    // was built, then every later one. The engine is idle here, so none falls in between.
    std::mutex logMutex;
    auto writeLine = [&](const LogLine& line) {
      const std::string formatted = LogFileLine(line);
      std::lock_guard lock(logMutex);
      if (logFile) {
        std::fwrite(formatted.data(), 1, formatted.size(), logFile.get());
        std::fflush(logFile.get());
      }
      if (options.verbose) std::fputs(formatted.c_str(), stderr);
      if (IsPortPermissionDenied(line)) permissionDenied.store(true);
    };
    for (const auto& line : worker->log().Lines()) writeLine(line);
    worker->log().AddListener(writeLine);

    // The engine is idle: the two direct calls of the main window are safe now.
    // The port as the system lists it (com5 and \\.\COM5 are COM5, /dev/ttyUSB0 its by-id link), so
    // that the dock's return under that name is recognised.
    if (!options.port.empty()) {
      const auto node = [&ports](const std::string& name) { return platform::PortDeviceNode(*ports, name); };
      port = SystemPortName(options.port, ports->SerialPorts(), node);
      worker->SelectPort(port, options.baud);
    }
    worker->SetConnectionProfile(CommandLineProfile(options));
    worker->SetSignaturePolicy(policy);
    worker->SetFirmware(firmware);
    const intptr_t forced = (options.forceBtWifi ? START_FORCE_BT_WIFI : 0) |
                            (options.forceStack ? START_FORCE_STACK : 0) | (options.forceBoot ? START_FORCE_BOOT : 0) |
                            (options.identify ? START_IDENTIFY_ONLY : 0);
    proc.Post(WM_USER_START_UPGRADE, 0, forced);
    // The row begins while the engine starts; what the engine reports waits in this loop's queue
    // until it runs.
    row = std::make_unique<RunRow>(history, *ports, port, firmware ? &firmware->facts : nullptr, options.logFile,
                                   options.identify);
    row->LookForInterruptedRun();
    session.SetRow(row.get());
    mainLoop.Run();

    frontEnd.SetWorker(nullptr);
    proc.Post(WM_CLOSE, 0, 0);
    proc.Join();
    const RunEndState end = stopped ? RunEndState::Stopped
                            : options.identify ? RunEndState::IdentifyOnly
                                               : RunEndState::Ended;
    RunEndFacts facts = session.EndFacts(end);
    // A report still on its way when the run was stopped counts: the switch followed it.
    if (frontEnd.loaderSwitchAnnounced()) facts.switchSent = facts.reported = true;
    outcome = OutcomeClassOfRun(facts);
    status = ExitStatusOfClass(outcome);
  }

  if (permissionDenied.load()) {
    std::fprintf(stderr, "hint: %s\n", PortPermissionHint());
  }
  if (const char* hint = ui::NotFoundHint(session.lastMessage(), [&] { return platform::ConverterWithoutPort(*ports); })) {
    std::fprintf(stderr, "hint: %s\n", hint);
  }
  if (!stopped && ui::MayBeLeftInLoader(session.lastMessage())) {
    if (const std::string hint = row->InterruptedRunHint(); !hint.empty()) {
      std::fprintf(stderr, "hint: %s\n", EscapeControls(hint).c_str());
    }
  }
  // A stopped run ends with no message of the engine's, whatever it showed before.
  const int id = stopped ? 0 : session.lastMessage();
  std::string text = stopped ? StoppedOutcomeText(outcome) : session.OutcomeText(outcome);
  if (stopped && outcome == OutcomeClass::WriteFailed) output->Notice(ui::LeftInLoaderAdvice());
  if (!stopped && ui::IsPortRefusal(id)) {
    const std::vector<std::string> holders =
        id == IDS_PORT_IN_USE ? platform::ProgramsUsing(platform::PortDeviceNode(*ports, port)) : std::vector<std::string>{};
    text = ui::PortRefusalText(id, port, holders);
  }
  output->Result(id, text, status);
  row->End(id, text, status);
  return status;
}

}  // namespace corva::cli
