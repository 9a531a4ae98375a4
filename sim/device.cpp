// The device's line (what leaves, what comes in, at which rate and pace), its timers and its
// power cycle. The commands are in device_commands.cpp, the frames in device_frames.cpp.
#include "sim/device.h"

#include <cstdarg>
#include <cstdio>

namespace corva::sim {

namespace {

constexpr uint32_t kPumpMessage = 1;
// How far a paced line's clock may run behind a late timer before the time counts as a pause.
constexpr auto kMaxCatchUp = std::chrono::seconds(1);

// A byte sent at one rate and read at another: noise with the top bit set, so it never forms a
// line end.
uint8_t Garble(uint8_t b) { return static_cast<uint8_t>(0x80 | ((b * 7 + 13) & 0x7F)); }

}  // namespace

const char* DeviceModeName(DeviceMode mode) {
  switch (mode) {
    case DeviceMode::Off: return "off";
    case DeviceMode::Application: return "application";
    case DeviceMode::LoaderText: return "loader";
    case DeviceMode::LoaderFrames: return "loader frames";
    case DeviceMode::ModuleFrames: return "module frames";
  }
  return "?";
}

Device::Device(platform::EventLoop& loop, DeviceConfig config, DevicePort& port, FaultPlan faults)
    : loop_(loop), config_(std::move(config)), port_(port), faults_(std::move(faults)) {}

Device::~Device() { loop_.Forget(this); }

void Device::Trace(const char* format, ...) const {
  if (!trace) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  trace(text);
}

platform::Clock::duration Device::LineTime(size_t bytes, int baud) const {
  if (baud <= 0) return {};
  return std::chrono::duration_cast<platform::Clock::duration>(
      std::chrono::nanoseconds(static_cast<int64_t>(bytes) * 10 * 1'000'000'000LL / baud));
}

void Device::Arm(uint32_t timer, platform::Clock::duration delay) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
  loop_.SetTimer(this, timer, static_cast<uint32_t>(ms < 1 ? 1 : ms));
}

void Device::SetBaud(int baud) {
  if (baud == baud_) return;
  baud_ = baud;
  Trace("line rate %d", baud);
  port_.LineRateChanged(baud);
}

// ---- power ----

void Device::PowerOn() {
  if (!portPresent_) {
    portPresent_ = true;
    port_.Appear();
  }
  BootInto(Boot::App);
}

void Device::PowerOff() {
  mode_ = DeviceMode::Off;
  for (uint32_t t : {kPumpTimer, kResetTimer, kBootTimer, kInboxTimer, kFrameGapTimer, kModuleRestartTimer, kPortBackTimer,
                     kLoaderStartTimer, kBlinkTimer}) {
    loop_.KillTimer(this, t);
  }
  out_.clear();
  onLine_.clear();
  inbox_.clear();
  afterDrain_.clear();
  if (portPresent_) {
    portPresent_ = false;
    port_.Vanish();
  }
}

void Device::BootInto(Boot target) {
  line_.clear();
  lineOverflow_ = false;
  reader_.Reset();
  if (moduleRestarting_) OwnTime("module restart", false);
  if (loaderErasing_) OwnTime("loader erase", false);
  moduleRestarting_ = false;
  loaderErasing_ = false;
  loop_.KillTimer(this, kModuleRestartTimer);
  loop_.KillTimer(this, kLoaderStartTimer);
  if (target == Boot::App) {
    mode_ = DeviceMode::Application;
    // In EMERGENCY mode the dock may answer at a rate of its own, and without echo.
    const bool emergency = config_.emergency && config_.emergencyBaud != 0;
    echo_ = config_.echo && (!emergency || config_.emergencyEcho);
    SetBaud(emergency ? config_.emergencyBaud : config_.appBaud);
    Trace("application running");
    return;
  }
  const bool app = target == Boot::LoaderApp;
  mode_ = DeviceMode::LoaderText;
  loader_.Begin(app ? ImageKind::App : ImageKind::Boot);
  SetBaud(app ? config_.loaderAppBaud : config_.loaderBootBaud);
  Trace("loader running");
  if (Faulted("loader-ready")) return;
  Reply({app ? "+UPAPP" : "+UPBOOT"}, "loader-ready");
}

// The reply that led here leaves first and has a moment to reach the host; then the device is
// gone until it has booted again.
void Device::Reboot(Boot target) {
  mode_ = DeviceMode::Off;
  pendingBoot_ = target;
  line_.clear();
  inbox_.clear();
  loop_.KillTimer(this, kInboxTimer);
  loop_.KillTimer(this, kFrameGapTimer);
  AfterDrain([this] {
    OwnTime("reboot", true);
    Arm(kResetTimer, std::chrono::milliseconds(config_.resetMs));
  });
}

void Device::Reset() {
  ++stats_.reboots;
  const char* step = pendingBoot_ == Boot::App ? "boot-app" : "boot-loader";
  const bool never = faults_.Strike(FaultKind::NoReturn, step) != nullptr;
  const bool reenumerate = pendingBoot_ == Boot::LoaderBoot ? config_.reenumerateBootLoader : config_.reenumerate;
  if (reenumerate && portPresent_) {
    portPresent_ = false;
    port_.Vanish();
  }
  Trace("rebooting (%s)%s", step, never ? ", never to return" : "");
  if (never) return;
  const uint32_t ms = pendingBoot_ == Boot::App ? config_.appBootMs : config_.loaderBootMs;
  Arm(kBootTimer, std::chrono::milliseconds(ms));
}

void Device::HangUpPort(int64_t backAfterMs) {
  ++stats_.hangUps;
  Trace("port hung up");
  out_.clear();
  onLine_.clear();
  if (portPresent_) {
    portPresent_ = false;
    port_.Vanish();
  }
  if (backAfterMs >= 0) Arm(kPortBackTimer, std::chrono::milliseconds(backAfterMs));
}

intptr_t Device::HandleMessage(const platform::Message& message) {
  if (message.id == kPumpMessage) {
    pumpScheduled_ = false;
    Pump();
    return 0;
  }
  if (message.id != platform::WM_TIMER) return 0;
  const auto timer = static_cast<uint32_t>(message.wParam);
  loop_.KillTimer(this, timer);  // every device timer is one-shot
  switch (timer) {
    case kPumpTimer:
      Pump();
      break;
    case kResetTimer:
      Reset();
      break;
    case kBootTimer:
      if (const FaultRule* blink =
              faults_.Strike(FaultKind::Blink, pendingBoot_ == Boot::App ? "boot-app" : "boot-loader")) {
        // The port comes up before the firmware runs, and goes again.
        if (!portPresent_) {
          portPresent_ = true;
          port_.Appear();
        }
        Trace("port up early, gone again in %lld ms", static_cast<long long>(blink->arg >= 0 ? blink->arg : 400));
        Arm(kBlinkTimer, std::chrono::milliseconds(blink->arg >= 0 ? blink->arg : 400));
        break;
      }
      OwnTime("reboot", false);
      if (!portPresent_) {
        portPresent_ = true;
        port_.Appear();
      }
      BootInto(pendingBoot_);
      break;
    case kInboxTimer: {
      const auto now = loop_.Now();
      while (!inbox_.empty() && inbox_.front().at <= now) {
        Incoming item = std::move(inbox_.front());
        inbox_.pop_front();
        Take(item.bytes.data(), item.bytes.size());
      }
      if (!inbox_.empty()) Arm(kInboxTimer, inbox_.front().at - now);
      break;
    }
    case kFrameGapTimer:
      if (reader_.Pending()) Trace("frame incomplete after %u ms, dropped", config_.frameGapMs);
      reader_.Reset();
      break;
    case kModuleRestartTimer:
      RestartModule();
      break;
    case kLoaderStartTimer:
      StartLoaderFrames();
      break;
    case kBlinkTimer: {
      if (portPresent_) {
        portPresent_ = false;
        port_.Vanish();
      }
      Trace("port gone again");
      const uint32_t ms = pendingBoot_ == Boot::App ? config_.appBootMs : config_.loaderBootMs;
      Arm(kBootTimer, std::chrono::milliseconds(ms));
      break;
    }
    case kPortBackTimer:
      if (!portPresent_) {
        portPresent_ = true;
        port_.Appear();
        Trace("port back");
      }
      break;
    default:
      break;
  }
  return 0;
}

// ---- what comes in ----

uint32_t Device::Receive(const uint8_t* data, size_t size, int hostBaud) {
  const auto busy = LineTime(size, hostBaud);
  const uint32_t busyMs =
      config_.paceInput ? static_cast<uint32_t>(std::chrono::ceil<std::chrono::milliseconds>(busy).count()) : 0;
  if (mode_ == DeviceMode::Off || size == 0) return busyMs;
  if (hostBaud != baud_) {
    stats_.garbledBytes += size;
    Trace("%llu bytes at %d baud while listening at %d: noise", static_cast<unsigned long long>(size), hostBaud, baud_);
    return busyMs;
  }
  if (!config_.paceInput) {
    Take(data, size);
    return 0;
  }
  const auto now = loop_.Now();
  if (inFree_ < now) inFree_ = now;
  inFree_ += busy;
  inbox_.push_back(Incoming{std::vector<uint8_t>(data, data + size), inFree_});
  if (!loop_.IsTimerRunning(this, kInboxTimer)) Arm(kInboxTimer, inbox_.front().at - now);
  return static_cast<uint32_t>(std::chrono::ceil<std::chrono::milliseconds>(inFree_ - now).count());
}

void Device::Take(const uint8_t* data, size_t size) {
  size_t used = 0;
  while (used < size && mode_ != DeviceMode::Off) {
    if (mode_ == DeviceMode::LoaderFrames || mode_ == DeviceMode::ModuleFrames) {
      TakeFrames(data + used, size - used);
      return;
    }
    TakeText(data + used, size - used, &used);
  }
}

// Takes text up to and including the first command that ends (its CR), or all of it.
void Device::TakeText(const uint8_t* data, size_t size, size_t* used) {
  constexpr size_t kMaxLine = 256;
  const bool echoing = mode_ == DeviceMode::Application && echo_;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    if (b == '\r') {
      if (echoing) EmitRaw(data, i + 1);
      *used += i + 1;
      std::string line;
      line.swap(line_);
      const bool overflow = lineOverflow_;
      lineOverflow_ = false;
      if (overflow) {
        Reply({"ERROR"}, "");
      } else {
        OnCommandLine(line);
      }
      return;
    }
    if (b == '\n') continue;
    if (line_.size() < kMaxLine) {
      line_.push_back(static_cast<char>(b));
    } else {
      lineOverflow_ = true;
    }
  }
  if (echoing) EmitRaw(data, size);
  *used += size;
}

// ---- what leaves ----

void Device::Deliver(std::vector<uint8_t>& bytes) {
  if (!portPresent_) return;
  if (port_.HostBaud() != baud_) {
    for (auto& b : bytes) b = Garble(b);
  }
  port_.Transmit(bytes.data(), bytes.size());
}

void Device::EmitRaw(const uint8_t* data, size_t size) {
  if (size == 0) return;
  if (!out_.empty() && out_.back().notBefore == platform::Clock::time_point{}) {
    out_.back().bytes.insert(out_.back().bytes.end(), data, data + size);
  } else {
    out_.push_back(Chunk{std::vector<uint8_t>(data, data + size), {}});
  }
  SchedulePump();
}

void Device::Emit(const std::vector<uint8_t>& bytes, const char* step) {
  if (faults_.Strike(FaultKind::Drop, step)) {
    Trace("fault: reply to %s dropped", step);
    return;
  }
  std::vector<uint8_t> copy = bytes;
  if (!copy.empty() && faults_.Strike(FaultKind::Corrupt, step)) {
    const size_t at = static_cast<size_t>(faults_.Pick(copy.size()));
    copy[at] ^= static_cast<uint8_t>(1u << faults_.Pick(8));
    Trace("fault: reply to %s corrupted at byte %llu", step, static_cast<unsigned long long>(at));
  }
  if (const FaultRule* delay = faults_.Strike(FaultKind::Delay, step)) {
    const int64_t ms = delay->arg >= 0 ? delay->arg : 1000;
    Trace("fault: reply to %s held back %lld ms", step, static_cast<long long>(ms));
    out_.push_back(Chunk{std::move(copy), loop_.Now() + std::chrono::milliseconds(ms)});
    SchedulePump();
    return;
  }
  EmitRaw(copy.data(), copy.size());
}

void Device::Reply(std::initializer_list<std::string> lines, const char* step) {
  std::vector<uint8_t> bytes;
  for (const auto& line : lines) {
    Trace("tx %s", line.c_str());
    bytes.insert(bytes.end(), line.begin(), line.end());
    bytes.push_back('\r');
    bytes.push_back('\n');
  }
  Emit(bytes, step);
}

void Device::AfterDrain(std::function<void()> action) {
  afterDrain_.push_back(std::move(action));
  SchedulePump();
}

// Output always leaves from the loop, never inside Receive: a host write is not re-entered.
void Device::SchedulePump() {
  if (pumpScheduled_ || loop_.IsTimerRunning(this, kPumpTimer)) return;
  if (config_.latencyMs > 0) {
    Arm(kPumpTimer, std::chrono::milliseconds(config_.latencyMs));
    return;
  }
  pumpScheduled_ = true;
  loop_.Post(this, platform::Message{kPumpMessage, 0, 0, nullptr});
}

void Device::Pump() {
  const auto now = loop_.Now();
  bool lineBusy = false;  // a slice has just crossed the line
  for (;;) {
    if (!onLine_.empty()) {
      if (lineFree_ > now) {
        Arm(kPumpTimer, lineFree_ - now);
        return;
      }
      Deliver(onLine_);
      onLine_.clear();
      lineBusy = true;
    }
    if (out_.empty()) break;
    Chunk& chunk = out_.front();
    if (chunk.notBefore > now) {
      Arm(kPumpTimer, chunk.notBefore - now);
      return;
    }
    chunk.notBefore = {};
    size_t n = chunk.bytes.size();
    if (config_.paceOutput) {
      // About two milliseconds of line at a time, so the host sees bytes trickle in; a slice
      // reaches the host when its last byte would have crossed the line. On a busy line the next
      // slice starts where the last one ended, so a late timer is caught up instead of adding up.
      const size_t slice = static_cast<size_t>(baud_ / 10 / 500) + 1;
      n = std::min(n, slice);
      const auto start = lineBusy && now - lineFree_ < kMaxCatchUp ? lineFree_ : now;
      lineFree_ = start + LineTime(n, baud_);
      onLine_.assign(chunk.bytes.begin(), chunk.bytes.begin() + static_cast<long>(n));
      chunk.bytes.erase(chunk.bytes.begin(), chunk.bytes.begin() + static_cast<long>(n));
      if (chunk.bytes.empty()) out_.pop_front();
      continue;
    }
    std::vector<uint8_t> bytes(chunk.bytes.begin(), chunk.bytes.begin() + static_cast<long>(n));
    chunk.bytes.erase(chunk.bytes.begin(), chunk.bytes.begin() + static_cast<long>(n));
    if (chunk.bytes.empty()) out_.pop_front();
    Deliver(bytes);
  }
  // The line is idle: what waited for the last reply to leave may go on (a rate change, a reboot).
  std::vector<std::function<void()>> actions;
  actions.swap(afterDrain_);
  for (auto& action : actions) action();
}

}  // namespace corva::sim
