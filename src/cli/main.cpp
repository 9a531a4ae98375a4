// corvadock-cli: upgrade a CorvaDock from a terminal. Parses the options and dispatches.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#ifdef CORVA_HAVE_HISTORY
#include "cli/history_command.h"
#endif
#include "cli/usage_error.h"
#include "cli/list_ports.h"
#include "cli/inspect.h"
#include "cli/outcome.h"
#include "cli/run_output.h"
#include "cli/station.h"
#include "cli/upgrade_session.h"
#include "engine/messages.h"
#include "platform/port_directories.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  corva::cli::Options options;
  bool yes = false;
  bool no = false;
  bool listPorts = false;

  CLI::App app{"Upgrade the firmware of a CorvaDock, CorvaDock+ or Meridox over its USB-serial cable.",
               "corvadock-cli"};
  app.set_version_flag("--version", std::string(corva::kProductVersion));
  app.add_option("FIRMWARE", options.firmware, "firmware package (.cbz) or image (.bin)");
  app.add_option("-p,--port", options.port, "use this port (skips the port search)");
  app.add_option("-b,--baud", options.baud, "rate to start with on the fixed port")
      ->check(CLI::IsMember({115200, 460800}))
      ->default_val(115200);
  app.add_option("--port-dir", options.portDir, "use the ports in this folder (a simulator's port folder)")
      ->envname("CORVADOCK_PORT_DIR");
  app.add_flag("--force-boot", options.forceBoot, "forced bootloader upgrade");
  app.add_flag("--force-stack", options.forceStack, "forced stack upgrade");
  app.add_flag("--force-btwifi", options.forceBtWifi, "forced BT/Wi-Fi upgrade");
  auto* yesFlag = app.add_flag("-y,--yes", yes, "answer yes to every question");
  app.add_flag("-n,--no", no, "answer no to every question")->excludes(yesFlag);
  app.add_option("--log", options.logFile, "write every log line to this file");
  app.add_flag("-v,--verbose", options.verbose, "echo every log line to standard error");
  app.add_flag("--list-ports", listPorts, "print the ports the search would probe, and exit");
  std::string inspect;
  auto* inspectOption = app.add_option("--inspect", inspect,
                                       "print what a firmware file holds and the order a run writes it; no device");
  auto* identifyFlag = app.add_flag("--identify", options.identify,
               "identify the dock and, with FIRMWARE, say what a run would write; nothing is written "
               "(with --all or --watch: every dock, those plugged in later too)");
  auto* allFlag = app.add_flag("--all", options.all,
                               "station mode: upgrade every dock on the converter's ports at once, each on its own port");
  app.add_flag("--watch", options.watch,
               "station mode that goes on: every dock plugged in later is upgraded (only identified with "
               "--identify), until Ctrl+C");
  app.add_option("--log-dir", options.logDir, "station mode: one log file per dock in this folder");
  auto* folderOption = app.add_option("--firmware-dir", options.firmwareDir,
                 "with --all/--watch or --identify: each dock takes the package in this folder that fits it");
  app.add_flag("--described-timing", options.describedTiming,
               "the connection's described waits: the whole port search, the reopen at 115200 first");
  app.add_flag("--json", options.json,
               "write one JSON object per line on standard output (its lines: JSON OUTPUT in man corvadock-cli)");
  app.add_option("--history-db", options.historyDb,
                 "keep the run history here: a file, or a server postgresql://user:password@host:port/db "
                 "(default: $CORVADOCK_HISTORY_DB, else the setting [HISTORY] DATABASE, else the file in the "
                 "user's state folder)");
  app.add_flag("--no-history", options.noHistory, "keep no history of this run");
  app.add_option("--trusted-key", options.trustedKeys,
                 "trust this minisign public key file for this run too (repeatable); with a key trusted, only "
                 "firmware with its good signature (FILE.minisig) is written")
      ->allow_extra_args(false);  // one file per --trusted-key: the firmware after it stays the firmware
  app.add_flag("--require-signature", options.requireSignature,
               "never write firmware without a good signature by a trusted key, even when no key is trusted");
  app.add_option("--station", options.station, "the station's name in the history (default: this PC's name)");
  app.add_option("--operator", options.operatorName, "the operator's name in the history (default: the user)");

  inspectOption->excludes(allFlag)->excludes(identifyFlag)->excludes(folderOption);
  app.footer(
      "Commands:\n"
      "  history                     the run history: list, export, send to the server, prune\n"
      "                              (corvadock-cli history --help)\n"
      "\n"
      "Ctrl+C stops a run at once until the dock is told to switch into its loader; while it is written, the\n"
      "first Ctrl+C only warns and the second stops. The exit status by outcome class, the files, the\n"
      "environment and examples: man corvadock-cli.");

  corva::platform::PrepareConsole();
  std::vector<std::string> arguments = corva::platform::Utf8Arguments(argc, argv);
  if (!arguments.empty()) arguments.erase(arguments.begin());  // the program's own name
#ifdef CORVA_HAVE_HISTORY
  if (!arguments.empty() && arguments.front() == "history") {
    return corva::cli::RunHistoryCommand({arguments.begin() + 1, arguments.end()});
  }
#endif
  // Asked for before the options are read, so that an option CLI11 refuses ends in JSON too.
  const bool json = std::find(arguments.begin(), arguments.end(), "--json") != arguments.end();
  std::reverse(arguments.begin(), arguments.end());            // CLI11 takes them last first
  try {
    app.parse(arguments);
  } catch (const CLI::ParseError& e) {
    std::string message;
    if (corva::cli::ReportParseError(app, e, &message) == 0) return 0;  // --help, --version
    if (json) corva::cli::MakeJsonOutput(stdout)->Result(0, message, corva::cli::kExitUsage);
    return corva::cli::kExitUsage;
  }
  using corva::cli::UsageError;

  if (listPorts) return corva::cli::RunListPorts(*corva::platform::CreatePortDirectory(options.portDir), options.json);
  if (!inspect.empty()) return corva::cli::RunInspect(inspect, options);
  if (options.watch) options.all = true;
  if (options.all && !options.port.empty()) {
    return UsageError(json, "--all and --watch find the ports themselves; --port does not go with them");
  }
  if (!options.firmwareDir.empty()) {
    if (!options.firmware.empty()) {
      return UsageError(json, "--firmware-dir chooses the firmware; no FIRMWARE file goes with it");
    }
    if (!options.all && !options.identify) return UsageError(json, "--firmware-dir goes with --all, --watch or --identify");
    if (!options.port.empty()) {
      return UsageError(json, "--firmware-dir finds the docks on the converter's ports; --port does not go with it");
    }
    options.answer = yes ? corva::IDYES : no ? corva::IDNO : 0;
    // Every dock on the converter's ports, each with the package that fits it.
    return corva::cli::RunStation(options);
  }
  if (options.firmware.empty() && !options.identify) {
    std::fprintf(stderr, "%s", app.help().c_str());
    return UsageError(json, "a FIRMWARE file is required");
  }
  options.answer = yes ? corva::IDYES : no ? corva::IDNO : 0;
  if (options.all) return corva::cli::RunStation(options);
  return corva::cli::RunUpgrade(options);
}
