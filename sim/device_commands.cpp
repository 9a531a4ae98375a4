// The AT commands of the application firmware (identity, loader switch, BT/Wi-Fi module) and of
// the loader before it speaks frames. Commands are matched without regard to case, as a modem
// does; every reply line ends in CR LF and the application echoes what it receives until "ATE0".
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "at/commands.h"
#include "sim/device.h"

namespace corva::sim {

namespace {
constexpr const char* kOk = "OK";
constexpr const char* kError = "ERROR";
constexpr const char* kCmeUnknown = "+CME ERROR: Unknown command";

std::string Upper(const std::string& text) {
  std::string upper = text;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  return upper;
}
}  // namespace

// A text ending in '=' matches as a prefix and the others only as a whole, so "AT+WUPG" cannot
// catch "AT+WUPGSTART" whatever their order. Texts must be upper case, because the received line
// is converted before the comparison.
const std::vector<Device::Command>& Device::AppCommands() {
  static const std::vector<Command> commands = {
      {"AT", "at", &Device::OnAt},
      {"ATE0", "ate", &Device::OnEcho},
      {"ATE1", "ate", &Device::OnEcho},
      {"AT+HWVER", "hwver", &Device::OnHwVer},
      {"AT+GGMM", "ggmm", &Device::OnGgmm},
      {"AT+GGMR", "ggmr", &Device::OnGgmr},
      {"AT+GMI", "gmi", &Device::OnGmi},
      {"AT+CBCD", "cbcd", &Device::OnCbcd},
      {"AT+CBCL", "cbcl", &Device::OnCbcl},
      {"AT+UPAPP", "upapp", &Device::OnUpApp},
      {"AT+UPBOOT", "upboot", &Device::OnUpBoot},
      {"AT+BTVER?", "btver", &Device::OnBtVer},
      {"AT+WUPG", "wupg", &Device::OnWupg},
      {"AT+UARTCONFIG=", "uartconfig", &Device::OnUartConfig},
      {"AT+WUPGSTART", "wupgstart", &Device::OnWupgStart},
      {"AT+REBOOT", "reboot", &Device::OnReboot},
  };
  return commands;
}

// Empty lines and lines without a leading "AT" get no reply and are not counted as commands. In
// LoaderText mode the line goes to OnLoaderCommand, which makes its own fault checks; otherwise
// the first matching table entry runs.
void Device::OnCommandLine(const std::string& line) {
  if (line.empty()) return;
  const std::string upper = Upper(line);
  if (upper.compare(0, 2, "AT") != 0) {
    Trace("rx %s (no command, ignored)", line.c_str());
    return;
  }
  ++stats_.commands;
  Trace("rx %s", line.c_str());
  if (mode_ == DeviceMode::LoaderText) {
    OnLoaderCommand(upper);
    return;
  }
  for (const Command& c : AppCommands()) {
    const std::string text = c.text;
    const bool takesArguments = text.back() == '=';
    if (takesArguments ? upper.compare(0, text.size(), text) != 0 : upper != text) continue;
    if (Faulted(c.step)) return;
    (this->*c.run)(upper);
    return;
  }
  ++stats_.unknownCommands;
  Reply({kError}, "");
}

// Tests the faults that replace a command, in the order hang-up, silence, error. True means the
// caller must stop, without replying or changing state. The first hit ends the search, so a
// hang-up leaves silence and error rules uncounted for this occurrence.
bool Device::Faulted(const char* step) {
  if (const FaultRule* hang = faults_.Strike(FaultKind::HangUp, step)) {
    Trace("fault: hang-up at %s", step);
    HangUpPort(hang->arg);
    return true;
  }
  if (faults_.Strike(FaultKind::Silence, step)) {
    Trace("fault: silent at %s", step);
    return true;
  }
  if (faults_.Strike(FaultKind::Error, step)) {
    Trace("fault: ERROR at %s", step);
    Reply({kError}, step);
    return true;
  }
  return false;
}

void Device::OnAt(const std::string&) { Reply({kOk}, "at"); }

void Device::OnEcho(const std::string& command) {
  // Only "ATE0" and "ATE1" lead here from the table, so the last character decides.
  echo_ = command.back() == '1';
  Reply({kOk}, "ate");
}

void Device::OnHwVer(const std::string&) { Reply({"+HWVER: " + config_.bspText, kOk}, "hwver"); }

void Device::OnGgmm(const std::string&) {
  std::string model;
  if (config_.emergency) {
    model = "EMERGENCY";
  } else if (config_.legacyModel) {
    model = "+GGMM: CRV_PLUS";
  } else {
    // Model "CorvaDock" with stack number 300 gives "+GGMM: CorvaDock, 300"; a negative number
    // leaves "+GGMM: CorvaDock".
    model = "+GGMM: " + config_.model;
    if (config_.stackNumber >= 0) model += ", " + std::to_string(config_.stackNumber);
  }
  Reply({model, kOk}, "ggmm");
}

void Device::OnGgmr(const std::string&) {
  std::string version;
  if (config_.emergency) {
    version = "EMERGENCY";
  } else if (config_.legacyVersion) {
    version = config_.versionText;
  } else {
    version = "+GGMR: " + config_.versionText;
  }
  Reply({version, kOk}, "ggmr");
}

void Device::OnGmi(const std::string&) {
  Reply({config_.manufacturer.empty() ? std::string(kDefaultManufacturerId) : config_.manufacturer, kOk}, "gmi");
}

void Device::OnCbcd(const std::string&) {
  switch (config_.chargerQuery) {
    case QuerySupport::Reply:
      Reply({std::string("+CBCD: ") + (config_.chargerConnected ? "1" : "0"), kOk}, "cbcd");
      break;
    case QuerySupport::Error: Reply({kError}, "cbcd"); break;
    case QuerySupport::CmeError: Reply({kCmeUnknown}, "cbcd"); break;
  }
}

void Device::OnCbcl(const std::string&) {
  switch (config_.batteryQuery) {
    case QuerySupport::Reply:
      // The remainder keeps a non-negative level to one digit: 5 gives "+CBCL: 5" and 12 gives
      // "+CBCL: 2".
      Reply({"+CBCL: " + std::to_string(config_.batteryLevel % 10), kOk}, "cbcl");
      break;
    case QuerySupport::Error: Reply({kError}, "cbcl"); break;
    case QuerySupport::CmeError: Reply({kCmeUnknown}, "cbcl"); break;
  }
}

void Device::OnUpApp(const std::string&) {
  // The reply is issued before Reboot, while the application still owns the line; the other two
  // reboot commands keep the same order.
  Reply({kOk}, "upapp");
  Reboot(Boot::LoaderApp);
}

void Device::OnUpBoot(const std::string&) {
  Reply({kOk}, "upboot");
  Reboot(Boot::LoaderBoot);
}

void Device::OnReboot(const std::string&) {
  Reply({kOk}, "reboot");
  Reboot(Boot::App);
}

// ---- BT/Wi-Fi module ----

void Device::OnBtVer(const std::string&) {
  // The module answers nothing but ERROR while it restarts: OnImageFinished sets moduleRestarting_
  // and RestartModule clears it.
  if (!config_.hasModule || moduleRestarting_) {
    Reply({kError}, "btver");
    return;
  }
  Reply({"+BTVER: " + config_.moduleVersion, kOk}, "btver");
}

void Device::OnWupg(const std::string&) {
  if (!config_.hasModule || moduleRestarting_) {
    Reply({kError}, "wupg");
    return;
  }
  Reply({config_.wupgAnswersReady ? "+WUPG: READY" : kOk}, "wupg");
}

// "AT+UARTCONFIG=<rate>,<rate>": both directions at one supported rate; the new rate holds from
// the moment the "OK" has left until the next reboot.
void Device::OnUartConfig(const std::string& command) {
  // For "AT+UARTCONFIG=460800,460800" the first strtol stops at the comma and the second at the
  // final NUL, so rx and tx are both 460800. Without a comma tx stays 0 and ERROR follows; text
  // after the second number leaves *end different from NUL and is refused too.
  const std::string args = command.substr(command.find('=') + 1);
  char* end = nullptr;
  const long rx = std::strtol(args.c_str(), &end, 10);
  const bool comma = *end == ',';
  const long tx = comma ? std::strtol(end + 1, &end, 10) : 0;
  const bool supported = rx == 115200 || rx == 230400 || rx == 460800;
  if (!config_.hasModule || !comma || *end != '\0' || rx != tx || !supported) {
    Reply({kError}, "uartconfig");
    return;
  }
  Reply({kOk}, "uartconfig");
  AfterDrain([this, rate = static_cast<int>(rx)] { SetBaud(rate); });
}

void Device::OnWupgStart(const std::string&) {
  if (!config_.hasModule || moduleRestarting_) {
    Reply({kError}, "wupgstart");
    return;
  }
  Reply({"+WUPG: START"}, "wupgstart");
  // OnFrame chooses module or loader steps by mode_, while OnImageFinished goes by loader_.kind(),
  // so this mode and Begin(ImageKind::Module) must be set together.
  mode_ = DeviceMode::ModuleFrames;
  reader_.Reset();
  loader_.Begin(ImageKind::Module);
}

// Completes the restart begun in OnImageFinished. The flag is cleared before the early returns, so
// module commands work again even after a reboot or a fault that swallows the announcement.
// OwnTime is closed only if the flag shows it was opened.
void Device::RestartModule() {
  if (moduleRestarting_) OwnTime("module restart", false);
  moduleRestarting_ = false;
  if (mode_ != DeviceMode::Application) return;  // the device rebooted meanwhile
  if (Faulted("rm5200start")) return;
  Reply({"+RM5200START"}, "rm5200start");
}

// ---- loader, before "+START" ----

void Device::StartLoaderFrames() {
  // Reached directly from "AT+UPGRADE" or after the erase delay; in the direct case the flag is
  // false and there is no period to close.
  if (loaderErasing_) OwnTime("loader erase", false);
  loaderErasing_ = false;
  if (mode_ != DeviceMode::LoaderText) return;  // rebooted meanwhile
  Reply({"+START"}, "upgrade");
  mode_ = DeviceMode::LoaderFrames;
  reader_.Reset();
  loader_.Begin(loader_.kind());
}

// The loader knows what it was started for: a switch command of either kind is answered with
// its own announcement, and only "AT+UPGRADE" leads on to frames.
void Device::OnLoaderCommand(const std::string& upper) {
  if (loaderErasing_) return;  // busy erasing: nothing is read until "+START"
  const bool app = loader_.kind() == ImageKind::App;
  if (upper == "AT+UPAPP" || upper == "AT+UPBOOT") {
    // The fault step follows the command received, but the reply follows the loader's kind:
    // "AT+UPAPP" sent to a boot loader strikes "upapp" rules and still answers "+UPBOOT".
    const char* step = upper == "AT+UPAPP" ? "upapp" : "upboot";
    if (Faulted(step)) return;
    Reply({app ? "+UPAPP" : "+UPBOOT"}, step);
    return;
  }
  if (upper == "AT+UPGRADE") {
    if (Faulted("upgrade")) return;
    if (config_.loaderStartDelayMs > 0) {
      // While this flag is set OnLoaderCommand drops every line. The mode stays LoaderText during
      // the erase, which is how StartLoaderFrames can tell that no reboot came in between.
      loaderErasing_ = true;
      OwnTime("loader erase", true);
      Trace("erasing for %u ms", config_.loaderStartDelayMs);
      Arm(kLoaderStartTimer, std::chrono::milliseconds(config_.loaderStartDelayMs));
      return;
    }
    StartLoaderFrames();
    return;
  }
  ++stats_.unknownCommands;
  Reply({kError}, "");
}

}  // namespace corva::sim
