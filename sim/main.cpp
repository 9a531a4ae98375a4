// corvadock-sim: simulated CorvaDocks behind pseudo-terminals in a port folder.
//
// Each device is a symbolic link in the folder, named after its port and pointing at a
// pseudo-terminal; the upgrader opens the link path. The link paths are printed, one a line,
// once the devices are up. SIGINT or SIGTERM stops the simulator and removes its links.
//
// With --qmp each device's converter is plugged into a QEMU guest instead (QEMU's usb-serial on
// the device's pseudo-terminal), and unplugged and plugged back in at every reboot that
// re-enumerates the device.
#include <signal.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/wall_clock.h"
#include "platform/thread_event_loop.h"
#include "platform/wall_clock.h"
#include "sim/device.h"
#include "sim/pty_port.h"
#include "sim/qmp_usb_port.h"

namespace {

using corva::sim::DeviceConfig;
using corva::sim::QuerySupport;

QuerySupport SupportOf(const std::string& value) {
  if (value == "error") return QuerySupport::Error;
  if (value == "cme") return QuerySupport::CmeError;
  return QuerySupport::Reply;
}

struct Options {
  std::string portDir;
  std::string name = "corvadock";
  int devices = 1;
  std::string charger = "off";
  std::string battery = "5";
  std::string wupg = "ready";
  std::string imei;
  std::string tetra;
  int mode = 0;
  std::vector<std::string> faults;
  uint64_t seed = 1;
  std::string flashOut;
  std::string stateLog;
  bool noModule = false;
  bool noReenumerate = false;
  bool noEcho = false;
  bool pace = false;
  bool verbose = false;
  std::string qmp;
  int usbPort = 1;
  std::string usbSerial = "CRVD";
};

void WriteFlashed(const std::string& folder, const std::string& port, corva::sim::ImageKind kind,
                  const std::vector<uint8_t>& bytes) {
  const std::string path = folder + "/" + port + "-" + corva::sim::ImageKindName(kind) + ".bin";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::fprintf(stderr, "%s: flashed %zu bytes, written to %s\n", port.c_str(), bytes.size(), path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  DeviceConfig config;
  Options o;
  CLI::App app{"Simulated CorvaDock devices behind pseudo-terminals in a port folder."};
  app.add_option("--port-dir", o.portDir, "folder of port links (created when missing)")->required();
  app.add_option("--name", o.name, "port name; with several devices a number is appended")->capture_default_str();
  app.add_option("--devices", o.devices, "number of devices, one port each")->check(CLI::Range(1, 32))->capture_default_str();
  // identity
  app.add_option("--bsp", config.bspText, "BSP text, the +HWVER reply")->capture_default_str();
  app.add_option("--model", config.model, "model name in the +GGMM reply")->capture_default_str();
  app.add_option("--stack", config.stackNumber, "stack number in the +GGMM reply")->capture_default_str();
  app.add_flag("--legacy-model", config.legacyModel, "answer the model query with \"+GGMM: CRV_PLUS\"");
  app.add_option("--version-text", config.versionText, "version text (after \"+GGMR: \", or the whole legacy line)")->capture_default_str();
  app.add_flag("--legacy-version", config.legacyVersion, "answer the version query with the legacy line");
  app.add_flag("--emergency", config.emergency, "answer model and version queries with EMERGENCY");
  app.add_option("--emergency-baud", config.emergencyBaud, "in EMERGENCY mode, answer at this rate (without echo) instead")
      ->check(CLI::IsMember({0, 115200, 460800}))->capture_default_str();
  app.add_flag("--emergency-echo", config.emergencyEcho, "in EMERGENCY mode at its own rate, keep the echo on");
  app.add_option("--manufacturer", config.manufacturer, "at+gmi reply (default: the upgrader's identification)");
  app.add_option("--charger", o.charger, "charger: on, off, error or cme")->check(CLI::IsMember({"on", "off", "error", "cme"}))->capture_default_str();
  app.add_option("--battery", o.battery, "battery level digit, error or cme")->capture_default_str();
  app.add_flag("--no-module", o.noModule, "no BT/Wi-Fi module");
  app.add_option("--module-version", config.moduleVersion, "module version after \"+BTVER: \"")->capture_default_str();
  app.add_flag("--keeps-version", config.keepsVersion,
               "stack and bootloader writes answered OK but never taken: the dock keeps its version");
  app.add_option("--wupg", o.wupg, "reply to AT+WUPG: ready or ok")->check(CLI::IsMember({"ready", "ok"}))->capture_default_str();
  app.add_flag("--strict-inflater", config.strictInflater,
               "the loader takes a segment only as zlib's compress at the default level makes it (RC_UNCOMPRESS_ERROR otherwise)");
  app.add_option("--imei", o.imei, "IMEI text of the loader, or none");
  app.add_option("--tetra", o.tetra, "TETRA version field of the loader");
  app.add_option("--mode", o.mode, "loader mode byte (0 normal, 1 TETRA, other refused)")->check(CLI::Range(0, 255))->capture_default_str();
  // line and timing
  app.add_option("--baud", config.appBaud, "rate the application answers at")->check(CLI::IsMember({115200, 460800}))->capture_default_str();
  app.add_option("--loader-delay", config.loaderBootMs, "ms from the loader switch to the loader")->capture_default_str();
  app.add_option("--boot-delay", config.appBootMs, "ms from a finish or AT+REBOOT to the application")->capture_default_str();
  app.add_option("--reset-delay", config.resetMs,
                 "ms from the last reply before a reboot to the reboot (the port vanishes then when it re-enumerates)")
      ->capture_default_str();
  app.add_option("--module-delay", config.moduleRestartMs, "ms from the module finish to +RM5200START")->capture_default_str();
  app.add_option("--erase-delay", config.loaderStartDelayMs, "ms the loader erases before answering AT+UPGRADE with +START")->capture_default_str();
  app.add_flag("--no-reenumerate", o.noReenumerate, "keep the port through reboots into the application or the stack's loader");
  app.add_flag("--reenumerate-upboot", config.reenumerateBootLoader, "let the port vanish and come back also with AT+UPBOOT");
  app.add_flag("--no-echo", o.noEcho, "start without command echo");
  app.add_flag("--pace", o.pace, "pace the line at its rate, 10 bits a byte");
  app.add_option("--latency", config.latencyMs, "ms the USB-serial converter holds what the device sends (FTDI: 16, low latency: 1)")->capture_default_str();
  // faults and output
  app.add_option("--fault", o.faults, corva::sim::FaultRuleHelp());
  app.add_option("--seed", o.seed, "seed of the fault generator")->capture_default_str();
  app.add_option("--flash-out", o.flashOut, "folder to write each finished image to (PORT-KIND.bin)");
  app.add_option("--state-log", o.stateLog,
                 "record the device's own time (reboots, loader erase, module restart) in this file, time-stamped as the upgrader's log");
  app.add_flag("-v,--verbose", o.verbose, "trace every exchange on stderr");
  // a QEMU guest's USB ports
  app.add_option("--qmp", o.qmp,
                 "QEMU's machine protocol socket: each device is a usb-serial converter plugged into the guest's "
                 "controller (bus xhci.0), unplugged and plugged back at every re-enumerating reboot");
  app.add_option("--usb-port", o.usbPort, "with --qmp: the first device's port on the controller; the next take the ports after it")
      ->check(CLI::Range(1, 15))->capture_default_str();
  app.add_option("--usb-serial", o.usbSerial, "with --qmp: the converters' USB serial numbers begin so, then the port's number")
      ->capture_default_str();
  CLI11_PARSE(app, argc, argv);

  config.chargerConnected = o.charger == "on";
  config.chargerQuery = SupportOf(o.charger);
  config.batteryQuery = SupportOf(o.battery);
  if (config.batteryQuery == QuerySupport::Reply) {
    if (o.battery.size() != 1 || o.battery[0] < '0' || o.battery[0] > '9') {
      std::fprintf(stderr, "--battery: a digit, error or cme\n");
      return 2;
    }
    config.batteryLevel = o.battery[0] - '0';
  }
  config.hasModule = !o.noModule;
  config.wupgAnswersReady = o.wupg == "ready";
  if (!o.imei.empty()) config.SetImei(o.imei);
  if (!o.tetra.empty()) config.SetTetraVersion(o.tetra);
  config.mode = static_cast<uint8_t>(o.mode);
  config.reenumerate = !o.noReenumerate;
  config.echo = !o.noEcho;
  config.paceOutput = o.pace;  // input is paced by reading the terminal at the line rate

  std::vector<corva::sim::FaultRule> rules;
  for (const auto& spec : o.faults) {
    corva::sim::FaultRule rule;
    if (const std::string error = corva::sim::ParseFaultRule(spec, &rule); !error.empty()) {
      std::fprintf(stderr, "--fault %s: %s\n", spec.c_str(), error.c_str());
      return 2;
    }
    rules.push_back(rule);
  }
  mkdir(o.portDir.c_str(), 0755);
  if (!o.flashOut.empty()) mkdir(o.flashOut.c_str(), 0755);

  // Signals are taken by one thread with sigwait; every other thread has them blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::FILE* stateLog = nullptr;
  if (!o.stateLog.empty()) {
    stateLog = std::fopen(o.stateLog.c_str(), "w");
    if (stateLog == nullptr) {
      std::fprintf(stderr, "--state-log: cannot write %s\n", o.stateLog.c_str());
      return 2;
    }
  }
  const corva::platform::SystemWallClock wallClock;

  corva::platform::ThreadEventLoop loop;
  loop.BindToCurrentThread();
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<corva::sim::PtyPort>> ports;
  std::vector<std::unique_ptr<corva::sim::QmpUsbPort>> plugs;
  std::vector<std::unique_ptr<corva::sim::Device>> devices;
  corva::sim::QmpClient qmp;
  if (!o.qmp.empty()) {
    std::string why;
    if (!qmp.Connect(o.qmp, std::chrono::seconds(30), &why)) {
      std::fprintf(stderr, "--qmp %s: %s\n", o.qmp.c_str(), why.c_str());
      return 1;
    }
  }
  for (int i = 0; i < o.devices; ++i) {
    const std::string name = o.devices == 1 ? o.name : o.name + std::to_string(i + 1);
    auto port = std::make_unique<corva::sim::PtyPort>(loop, o.portDir, name, o.pace);
    corva::sim::DevicePort* line = port.get();
    if (!o.qmp.empty()) {
      char serial[16];
      std::snprintf(serial, sizeof serial, "%04d", o.usbPort + i);
      plugs.push_back(std::make_unique<corva::sim::QmpUsbPort>(
          *port, qmp, corva::sim::UsbPlug{name, "xhci.0", o.usbPort + i, o.usbSerial + serial}, o.verbose));
      line = plugs.back().get();
    }
    auto device = std::make_unique<corva::sim::Device>(loop, config, *line,
                                                       corva::sim::FaultPlan(rules, o.seed + static_cast<uint64_t>(i)));
    port->SetDevice(device.get());
    if (o.verbose) {
      device->trace = [name, start](const std::string& text) {
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "%9.3f %s: %s\n", t, name.c_str(), text.c_str());
      };
    }
    if (stateLog != nullptr) {
      device->onOwnTime = [stateLog, name, &wallClock](const char* what, bool begins) {
        const std::string stamp = corva::platform::FormatTimeStamp(wallClock.Now());
        std::fprintf(stateLog, "%s %s %s %s\n", stamp.c_str(), name.c_str(), begins ? "begin" : "end", what);
        std::fflush(stateLog);
      };
    }
    if (!o.flashOut.empty()) {
      device->onFlashed = [&o, name, d = device.get()](corva::sim::ImageKind kind) {
        WriteFlashed(o.flashOut, name, kind, d->Flashed(kind));
      };
    }
    device->PowerOn();
    if (!port->lastError().empty()) {
      std::fprintf(stderr, "%s\n", port->lastError().c_str());
      return 1;
    }
    if (!plugs.empty() && !plugs.back()->lastError().empty()) return 1;  // said on stderr
    ports.push_back(std::move(port));
    devices.push_back(std::move(device));
  }
  for (const auto& port : ports) std::printf("%s\n", port->linkPath().c_str());
  std::fflush(stdout);

  std::thread signals([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    loop.Quit();
  });
  loop.Run();
  for (auto& device : devices) device->PowerOff();  // removes the links (and unplugs the converters)
  devices.clear();
  plugs.clear();
  ports.clear();
  signals.join();
  if (stateLog != nullptr) std::fclose(stateLog);
  return 0;
}
