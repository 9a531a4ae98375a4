#include "cli/upgrade_session.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>

#include "cli/outcome.h"
#include "cli/dock_session.h"
#include "cli/firmware_check.h"
#include "cli/run_history.h"
#include "cli/run_output.h"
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
#include "ui_common/port_hints.h"

namespace corva::cli {

int RunUpgrade(const Options& options) {
  // The trusted keys, then the firmware file taken in once, before any port is opened: a file
  // that cannot be read is a usage error; --identify may run without one.
  const signature::SignaturePolicy policy = PolicyOf(options);
  signature::TrustedKeys keys;
  if (!LoadKeys(policy, &keys)) return kExitUsage;
  std::shared_ptr<const FirmwareFile> firmware;
  if (!options.firmware.empty()) {
    firmware = TakeFirmwareOrSay(options.firmware, keys);
    if (!firmware) return kExitUsage;
  }

  platform::ThreadEventLoop mainLoop;
  mainLoop.BindToCurrentThread();
  const std::unique_ptr<RunOutput> output =
      options.json ? MakeJsonOutput(stdout) : MakeTextOutput(stdout, isatty(STDOUT_FILENO) != 0);
  DockSession session(mainLoop, *output, [&mainLoop] { mainLoop.Quit(); }, true);
  TerminalFrontEnd frontEnd(mainLoop, session, options.answer);

  auto ports = platform::CreatePortDirectory(options.portDir);
  auto serialBackend = platform::CreateSerialBackend(ports.get());
  auto userSettings = platform::CreateUserSettings();
  platform::SerialBackend& serial = *serialBackend;
  platform::Settings& settings = *userSettings;
  platform::SystemWallClock clock;

  std::ofstream logFile;
  if (!options.logFile.empty()) {
    logFile.open(platform::PathFromUtf8(options.logFile), std::ios::trunc);
    if (!logFile) {
      std::fprintf(stderr, "corvadock-cli: cannot write the log file %s\n", options.logFile.c_str());
      return kExitUsage;
    }
  }
  std::atomic<bool> permissionDenied{false};
  // Opened on a thread of its own: a history that is slow or cannot be kept holds nothing up.
  RunHistory history(options, "cli");
  std::unique_ptr<RunRow> row;

  int status;
  OutcomeClass outcome = OutcomeClass::Refused;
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
      if (logFile.is_open()) logFile << formatted << std::flush;
      if (options.verbose) std::fputs(formatted.c_str(), stderr);
      if (IsPortPermissionDenied(line)) permissionDenied.store(true);
    };
    for (const auto& line : worker->log().Lines()) writeLine(line);
    worker->log().AddListener(writeLine);

    // The engine is idle: the two direct calls of the main window are safe now.
    // The port as the system lists it (com5 and \\.\COM5 are COM5, /dev/ttyUSB0 its by-id link), so
    // that the dock's return under that name is recognised.
    std::string port;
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
    session.SetRow(row.get());
    mainLoop.Run();

    frontEnd.SetWorker(nullptr);
    proc.Post(WM_CLOSE, 0, 0);
    proc.Join();
    outcome = OutcomeClassOfRun(session.EndFacts(options.identify ? RunEndState::IdentifyOnly : RunEndState::Ended));
    status = ExitStatusOfClass(outcome);
  }

  if (permissionDenied.load()) {
    std::fprintf(stderr, "hint: %s\n", PortPermissionHint());
  }
  if (const char* hint = ui::NotFoundHint(session.lastMessage(), [&] { return platform::ConverterWithoutPort(*ports); })) {
    std::fprintf(stderr, "hint: %s\n", hint);
  }
  const int id = session.lastMessage();
  const std::string text = session.OutcomeText(outcome);
  output->Result(id, text, status);
  row->End(id, text, status);
  return status;
}

}  // namespace corva::cli
