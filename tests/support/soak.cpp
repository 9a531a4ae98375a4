#include "support/soak.h"

#include <dirent.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <random>

#include "support/run_harness.h"

namespace corva::test {

namespace {

using sim::FaultKind;
using sim::ImageKind;

// ---- the draw ----

// Plain modulo on a generator the standard fixes, so a seed draws the same run everywhere.
class Draw {
 public:
  explicit Draw(uint64_t seed) : random_(seed) {}
  uint64_t Below(uint64_t bound) { return bound == 0 ? 0 : random_() % bound; }
  int Range(int low, int high) { return low + static_cast<int>(Below(static_cast<uint64_t>(high - low + 1))); }
  bool Chance(double p) { return static_cast<double>(random_() >> 11) * 0x1.0p-53 < p; }
  template <typename T>
  T Pick(std::initializer_list<T> items) {
    return *(items.begin() + Below(items.size()));
  }

 private:
  std::mt19937_64 random_;
};

struct KindSteps {
  const char* kind;
  std::vector<const char*> steps;
};

// Where each fault can strike; "" is every step of the kind.
const std::vector<KindSteps>& FaultKinds() {
  static const std::vector<KindSteps> kinds = {
      {"silence", {"at", "hwver", "ggmm", "ggmr", "gmi", "cbcd", "cbcl", "ate", "upapp", "upboot", "upgrade", "btver",
                   "wupg", "uartconfig", "wupgstart", "setup", "write", "finish", "module-setup", "module-write",
                   "module-finish", ""}},
      {"error", {"at", "hwver", "ggmm", "ggmr", "gmi", "cbcd", "cbcl", "ate", "upapp", "upboot", "upgrade", "btver",
                 "wupg", "uartconfig", "wupgstart"}},
      {"drop", {"at", "hwver", "ggmr", "gmi", "upapp", "upboot", "upgrade", "loader-ready", "btver", "wupg",
                "uartconfig", "wupgstart", "rm5200start", "setup", "write", "finish", "module-setup", "module-write",
                "module-finish", ""}},
      {"corrupt", {"at", "hwver", "ggmm", "ggmr", "gmi", "cbcl", "loader-ready", "upgrade", "btver", "setup", "write",
                   "finish", "module-write", "module-finish", ""}},
      {"delay", {"at", "hwver", "ggmr", "upapp", "loader-ready", "upgrade", "btver", "wupg", "wupgstart", "setup",
                 "write", "finish", "module-write", "module-finish", ""}},
      {"header-crc", {"setup", "write", "finish", "module-setup", "module-write", "module-finish"}},
      {"body-crc", {"setup", "module-setup"}},
      {"seg-error", {"write", "module-write"}},
      {"loader-error", {"setup", "write", "finish", "module-setup", "module-write", "module-finish"}},
      {"echo-letter", {"setup", "write", "finish", "module-write"}},
      {"hangup", {"at", "hwver", "ggmr", "upapp", "upboot", "loader-ready", "upgrade", "btver", "wupg", "wupgstart",
                  "setup", "write", "finish", "module-write", "rm5200start"}},
      {"no-return", {"boot-loader", "boot-app"}},
  };
  return kinds;
}

std::string DrawFaultRule(Draw& d) {
  const auto& kinds = FaultKinds();
  const KindSteps& k = kinds[d.Below(kinds.size())];
  const char* step = k.steps[d.Below(k.steps.size())];
  const std::string kind = k.kind;
  std::string rule = kind;
  if (*step) rule += std::string("@") + step;
  std::vector<std::string> options;
  // A step shared by every command fires far more often: keep its rate low.
  const bool everyStep = *step == '\0';
  if (kind != "no-return" && d.Chance(everyStep ? 0.7 : 0.35)) {
    const int percent = everyStep ? d.Range(1, 8) : d.Range(2, 30);
    options.push_back("rate=0." + std::string(percent < 10 ? "0" : "") + std::to_string(percent));
  } else if (d.Chance(0.06)) {
    options.push_back("count=all");
  } else {
    const int count = d.Range(1, 3);
    if (count > 1) options.push_back("count=" + std::to_string(count));
  }
  if (d.Chance(0.5)) options.push_back("after=" + std::to_string(d.Range(1, 5)));
  if (kind == "delay") {
    // Around the engine's time-outs: 2 s answers, 8 s loader switch, 30 s frames, 120 s writes.
    options.push_back("arg=" + std::to_string(d.Pick({300, 1900, 2500, 7000, 9000, 29000, 31000, 125000})));
  } else if (kind == "seg-error") {
    options.push_back("arg=" + std::to_string(d.Range(0, 6)));
  } else if (kind == "loader-error") {
    // Every refusal a loader may send; RC_OK would be a loader that lies about a write.
    options.push_back("arg=" + std::to_string(d.Pick({0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA,
                                                       0xCB, 0xCD, 0xCE, 0xCF, 0x00, 0xFF})));
  } else if (kind == "hangup" && d.Chance(0.75)) {
    options.push_back("arg=" + std::to_string(d.Pick({100, 1000, 2500, 5000, 30000})));
  }
  for (size_t i = 0; i < options.size(); ++i) rule += (i == 0 ? ":" : ",") + options[i];
  return rule;
}

uint64_t DrawSize(Draw& d) {
  switch (d.Below(6)) {
    case 0: return 65536;
    case 1: return 131072;
    case 2: return 65537;
    case 3: return static_cast<uint64_t>(d.Range(300, 5000));
    default: return static_cast<uint64_t>(d.Range(5000, 260000));
  }
}

pack::Payload DrawPayload(Draw& d) { return d.Chance(0.2) ? pack::Payload::Random : pack::Payload::Firmware; }

void DrawDevice(Draw& d, sim::DeviceConfig& dev) {
  if (d.Chance(0.05)) dev.appBaud = 460800;  // no model query at this rate: the stack check refuses
  if (d.Chance(0.08)) {
    dev.emergency = true;
    dev.emergencyBaud = d.Chance(0.5) ? 460800 : 0;
  }
  if (d.Chance(0.06)) dev.stackNumber = d.Pick({100, 101, 102, 200, 201, -1});
  if (d.Chance(0.05)) {
    dev.bspText = d.Pick<const char*>({"S6NAMERIDOX V3.0.0", "S6RAMERIDOX V2.0.0", "S6RAMERIDOX V5.0.0",
                                       "S5RAMERIDOX V3.0.0"});
  }
  if (d.Chance(0.1)) dev.batteryLevel = d.Range(0, 9);
  dev.chargerConnected = d.Chance(0.3);
  if (d.Chance(0.1)) dev.chargerQuery = d.Chance(0.5) ? sim::QuerySupport::Error : sim::QuerySupport::CmeError;
  if (d.Chance(0.1)) dev.batteryQuery = d.Chance(0.5) ? sim::QuerySupport::Error : sim::QuerySupport::CmeError;
  if (d.Chance(0.1)) dev.echo = false;
  if (d.Chance(0.05)) dev.hasModule = false;
  if (d.Chance(0.15)) dev.wupgAnswersReady = false;
  if (d.Chance(0.04)) dev.moduleKeepsVersion = true;
  if (d.Chance(0.1)) dev.reenumerate = false;
  if (d.Chance(0.2)) dev.reenumerateBootLoader = true;
  if (d.Chance(0.05)) dev.mode = d.Chance(0.6) ? 1 : 2;  // TETRA, or a mode the upgrader refuses
  if (d.Chance(0.1)) dev.SetImei("none");
  if (d.Chance(0.03)) dev.loaderAppBaud = 115200;  // a loader the stack switch cannot reach
  dev.latencyMs = d.Pick<uint32_t>({1, 1, 2, 16});  // a real line is never without it
  dev.resetMs = d.Pick<uint32_t>({50, 50, 400});
  dev.loaderBootMs = d.Pick<uint32_t>({1500, 1500, 200, 6000, 9000});
  dev.appBootMs = d.Pick<uint32_t>({3000, 3000, 500, 20000});
  dev.moduleRestartMs = d.Pick<uint32_t>({2000, 2000, 7000});
}

void DrawPackage(Draw& d, SoakPlan& p) {
  const bool module = d.Chance(0.35);
  const bool boot = d.Chance(0.35);
  const bool stack = d.Chance(0.85) || (!module && !boot);
  std::vector<pack::PackageEntry> entries;
  if (stack) {
    pack::ImageSpec spec;
    // Mostly an upgrade the dock takes; now and then one needing a bootloader, an equal version
    // (a question) or a downgrade.
    spec.bsp = pack::BspText('R', 'A', d.Pick<const char*>({"3.0.0", "3.0.0", "3.0.0", "3.0.0", "3.0.0", "3.0.0",
                                                             "4.0.0", "4.0.0", "2.0.0"}), "MERIDOX");
    spec.version = std::string("CORVA_DOCK_TYPE_KES_WIFI_MERIDOX_V") +
                   d.Pick<const char*>({"1.0.27", "1.0.27", "1.0.27", "1.0.27", "1.0.27", "1.0.27", "1.0.20", "1.0.10"});
    spec.size = DrawSize(d);
    spec.payload = DrawPayload(d);
    spec.seed = static_cast<uint32_t>(d.Below(1u << 30));
    entries.push_back({"stack.bin", pack::MakeImage(spec)});
  }
  const int boots = boot ? (d.Chance(0.1) ? 2 : 1) : 0;
  for (int i = 0; i < boots; ++i) {
    pack::ImageSpec spec;
    spec.bsp = pack::BspText('R', 'B', d.Pick<const char*>({"4.0.0", "4.0.0", "4.0.0", "3.0.0", "2.0.0"}), "MERIDOX");
    spec.marker = false;
    spec.size = DrawSize(d);
    spec.payload = DrawPayload(d);
    spec.seed = static_cast<uint32_t>(d.Below(1u << 30));
    entries.push_back({"boot" + std::to_string(i) + ".bin", pack::MakeImage(spec)});
  }
  if (module) {
    pack::ModuleSpec spec;
    spec.versionText = d.Pick<const char*>({"2.0.11, BT3.0, Mar 10 2016 14:22:05", "2.0.11, BT3.0, Mar 10 2016 14:22:05",
                                            "2.0.9, BT3.0, Jan 5 2015 09:08:07", "2.0.5, BT3.0, Jan 5 2014 09:08:07"});
    spec.ramdiskSize = static_cast<uint64_t>(d.Range(2000, 200000));
    spec.payload = DrawPayload(d);
    spec.seed = static_cast<uint32_t>(d.Below(1u << 30));
    entries.push_back({"rm5200.zip", pack::MakeModuleArchive(spec)});
  }
  // Entry order is the package's, not the upgrade's.
  for (size_t i = entries.size(); i > 1; --i) std::swap(entries[i - 1], entries[d.Below(i)]);
  p.plainFile = entries.size() == 1 && entries[0].name != "rm5200.zip" && d.Chance(0.2);
  p.entries = std::move(entries);
}

// ---- checks ----

size_t CountEntries(const char* folder) {
  size_t n = 0;
  if (DIR* dir = opendir(folder)) {
    while (readdir(dir) != nullptr) ++n;
    closedir(dir);
  }
  return n;
}

bool IsSuccess(int id) {
  return id == IDS_UPGRADE_COMPLETE_2 || id == IDS_BOOT_UPGRADE_COMPLETE || id == IDS_UPGRADE_COMPLETE_REBOOT ||
         id == IDS_UPGRADE_COMPLETE_REBOOT_318VK;
}

// Status lines, never a run's end.
bool IsStatus(int id) {
  return id == IDS_INIT_IN_PROGRESS || id == IDS_UPGRADE_IN_PROGRESS || id == IDS_BOOT_UPGRADE_IN_PROGRESS ||
         id == IDS_SECOND_INIT_IN_PROGRESS || id == IDS_BTWIFI_UPGRADE_IN_PROGRESS;
}

ImageKind KindOf(const pack::PackageEntry& entry) {
  if (entry.name == "rm5200.zip") return ImageKind::Module;
  return entry.name.rfind("boot", 0) == 0 ? ImageKind::Boot : ImageKind::App;
}

struct EndState {
  std::vector<int> messages;  // string ids of the buttons' return and of WM_USER_END, 0s left out
  bool enabled = false;       // the buttons came back
};

EndState ReadEnd(const FakeFrontEnd& frontEnd, size_t from) {
  EndState end;
  const auto posted = frontEnd.posted();
  for (size_t i = from; i < posted.size(); ++i) {
    const auto& p = posted[i];
    const bool enable = p.message == WM_USER_BTN_CTRL && p.wParam == BTN_ENABLE;
    if (enable) end.enabled = true;
    if ((enable || p.message == WM_USER_END) && p.lParam != 0) end.messages.push_back(static_cast<int>(p.lParam));
  }
  return end;
}

// Presses Start and runs until the buttons are back and the engine is idle. Empty when it ended,
// else why not.
std::string RunToEnd(RunHarness& h, const std::string& firmware, intptr_t forced, std::chrono::milliseconds limit) {
  auto& loop = h.engine.loop;
  const size_t before = h.engine.frontEnd.posted().size();
  h.worker().SetFilePath(firmware);
  loop.Post(h.engine.worker.get(), platform::Message{WM_USER_START_UPGRADE, 0, forced, nullptr});
  const auto ended = [&] { return h.worker().IsIdle() && ReadEnd(h.engine.frontEnd, before).enabled; };
  const auto started = loop.Elapsed();
  if (loop.RunUntil(ended, limit, 50'000'000)) return {};
  if (!loop.HasWork()) return "hangs: nothing left to wait for, and the run has not ended";
  if (loop.Elapsed() - started >= limit) return "did not end within the time limit";
  return "did not end within the step limit";
}

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

}  // namespace

SoakPlan DrawDropPlan(uint64_t seed) {
  Draw d(seed ^ 0xD5095EEDull);
  SoakPlan p;
  p.seed = seed;
  auto& dev = p.device;
  dev.latencyMs = d.Pick<uint32_t>({1, 1, 2, 16});
  dev.reenumerate = d.Chance(0.85);
  dev.reenumerateBootLoader = d.Chance(0.5);
  // A stack loader that speaks 115200 is reached only through a reopen, which its port's drop
  // brings: without re-enumeration the switch's resends go out at 460800 as they always did.
  if (dev.reenumerate && d.Chance(0.15)) dev.loaderAppBaud = 115200;
  dev.loaderBootMs = d.Pick<uint32_t>({1500, 1500, 200, 6000});
  dev.appBootMs = d.Pick<uint32_t>({3000, 3000, 500, 20000});
  dev.chargerConnected = d.Chance(0.5);

  const bool module = d.Chance(0.45);
  const bool boot = d.Chance(0.45);
  std::vector<pack::PackageEntry> entries;
  if (module) entries.push_back({"rm5200.zip", [&] {
                                   pack::ModuleSpec spec;
                                   spec.ramdiskSize = static_cast<uint64_t>(d.Range(2000, 60000));
                                   spec.seed = static_cast<uint32_t>(d.Below(1u << 30));
                                   return pack::MakeModuleArchive(spec);
                                 }()});
  if (boot) {
    pack::ImageSpec spec;
    spec.bsp = pack::BspText('R', 'B', "4.0.0", "MERIDOX");
    spec.marker = false;
    spec.size = static_cast<uint64_t>(d.Range(3000, 140000));
    spec.seed = static_cast<uint32_t>(d.Below(1u << 30));
    entries.push_back({"boot0.bin", pack::MakeImage(spec)});
  }
  {
    pack::ImageSpec spec;
    spec.bsp = pack::BspText('R', 'A', boot ? "4.0.0" : "3.0.0", "MERIDOX");
    spec.version = "CORVA_DOCK_TYPE_KES_WIFI_MERIDOX_V1.0.27";
    spec.size = static_cast<uint64_t>(d.Range(3000, 200000));
    spec.seed = static_cast<uint32_t>(d.Below(1u << 30));
    entries.push_back({"stack.bin", pack::MakeImage(spec)});
  }
  for (size_t i = entries.size(); i > 1; --i) std::swap(entries[i - 1], entries[d.Below(i)]);
  p.entries = std::move(entries);

  // Where the port drops: the loader switches (the application's and the loaders' answers to a
  // switch, the loader's announcement), the module's dialogue before its download, and the
  // reboots into a loader or between images (a port that comes up, goes and comes back).
  std::vector<std::string> steps = {"upapp", "loader-ready"};
  if (boot) steps.push_back("upboot");
  if (module) {
    for (const char* s : {"btver", "wupg", "uartconfig"}) steps.push_back(s);
  }
  const int drops = d.Range(1, 3);
  for (int i = 0; i < drops; ++i) {
    std::string rule;
    // Within the run's limits: every wait for a loader spends the switch's retries (shared with
    // the module's loader start), so a loader slow to boot blinks once at most.
    if (d.Chance(0.25)) {
      const bool loader = dev.loaderBootMs < 6000 && d.Chance(0.6);
      rule = std::string("blink@") + (loader ? "boot-loader" : "boot-app");
      rule += ":count=1,arg=" + std::to_string(d.Pick({100, 400, 1000}));
    } else {
      // A drop on a switch command strikes the loader's answer to a repeated switch (the
      // application's own is carried out first); a drop in the module's dialogue strikes once
      // per rule, for each costs one of the module's five version questions.
      const std::string step = steps[d.Below(steps.size())];
      const bool switchCommand = step == "upapp" || step == "upboot";
      const bool moduleStep = step == "btver" || step == "wupg" || step == "uartconfig";
      rule = "hangup@" + step + ":count=" + std::to_string(moduleStep ? 1 : d.Range(1, 2));
      if (switchCommand || d.Chance(0.5)) rule += ",after=" + std::to_string(d.Range(1, 2));
      rule += ",arg=" + std::to_string(d.Pick({100, 1000, 2500, 5000}));
    }
    p.faults.push_back(rule);
  }
  // Two rules on one switch command add up to four drops of at most 5 s in one switch. With the
  // loader's announcement dropped too and a 6 s boot, an engine that reopens at the loader's rate
  // as soon as the port is back spends seven of the ten retries (for the bootloader 3 s each: two
  // in the boot, one per drop). Such a plan keeps the contract: the retries count the loader's
  // silences at its rate, never a reopen's switch at the rate the loader does not listen at.
  // A stack loader that speaks 115200 is reached through a reopen at 115200 only: the described
  // timing reopens at 115200 and 460800 by turns and repeats the switch at 460800, so a drop that
  // makes a reopen fail may leave it unreached (any documented end; the fast profile tries both).
  p.oracle = dev.loaderAppBaud == 115200 ? SoakOracle::Ends : SoakOracle::Upgraded;
  // Now and then a dock that breaks the contract: a port gone for good, a loader that never
  // comes back. Its rule stands first, so that it takes the first occurrence of its step (every
  // plan switches the stack, and a module's or a bootloader's step is drawn only with its image).
  if (d.Chance(0.2)) {
    const std::string fatal =
        d.Chance(0.5) ? std::string("no-return@boot-loader") : "hangup@" + steps[d.Below(steps.size())];
    p.faults.insert(p.faults.begin(), fatal);
    p.oracle = SoakOracle::Fails;
  }
  p.answers = {IDYES, IDYES, IDYES};
  return p;
}

int SoakOutcomeClass(int outcome, bool switchSent) {
  if (IsSuccess(outcome)) return 0;
  if (switchSent) return 4;
  return outcome == IDS_CORVADOCK_NOT_FOUND || outcome == IDS_CONNECTION_FAIL ? 3 : 1;
}

SoakPlan DrawSoakPlan(uint64_t seed) {
  Draw d(seed);
  SoakPlan p;
  p.seed = seed;
  DrawDevice(d, p.device);
  p.otherDock = d.Chance(0.05);
  DrawPackage(d, p);
  const int rules = d.Chance(0.1) ? 0 : d.Range(1, 4);
  for (int i = 0; i < rules; ++i) p.faults.push_back(DrawFaultRule(d));
  for (intptr_t bit : {START_FORCE_BT_WIFI, START_FORCE_STACK, START_FORCE_BOOT}) {
    if (d.Chance(0.05)) p.forced |= bit;
  }
  for (int i = 0; i < 3; ++i) p.answers.push_back(d.Chance(0.8) ? IDYES : IDNO);
  return p;
}

std::string SoakPlan::Describe() const {
  std::string text = Printf("seed %" PRIu64 ":", seed);
  for (const auto& e : entries) text += Printf(" %s(%zu)", e.name.c_str(), e.data.size());
  if (plainFile) text += " plain";
  const auto& dev = device;
  text += Printf(" | dock %s stack %d app %d%s%s batt %d%s mode %u%s%s%s%s", dev.bspText.c_str(), dev.stackNumber,
                 dev.appBaud, dev.emergency ? " emergency" : "", dev.echo ? "" : " no-echo", dev.batteryLevel,
                 dev.chargerConnected ? " charging" : "", dev.mode, dev.hasModule ? "" : " no-module",
                 dev.wupgAnswersReady ? "" : " wupg-ok", dev.moduleKeepsVersion ? " module-keeps" : "",
                 dev.reenumerate ? "" : " keeps-port");
  text += Printf(" boot %u/%u ms latency %u ms", dev.loaderBootMs, dev.appBootMs, dev.latencyMs);
  if (otherDock) text += " +other";
  if (!dev.reenumerate || dev.reenumerateBootLoader || dev.loaderAppBaud != 460800) {
    text += Printf(" re-enumerates: app %s boot-loader %s; stack loader %d", dev.reenumerate ? "yes" : "no",
                   dev.reenumerateBootLoader ? "yes" : "no", dev.loaderAppBaud);
  }
  if (oracle == SoakOracle::Upgraded) text += " | must end 149";
  if (oracle == SoakOracle::Fails) text += " | must fail";
  if (forced) text += Printf(" forced %ld", static_cast<long>(forced));
  text += " | answers";
  for (int a : answers) text += a == IDYES ? " y" : " n";
  text += " | faults";
  for (const auto& f : faults) text += " " + f;
  return text;
}

SoakResult RunSoak(const SoakPlan& plan, const std::function<void(const std::string&)>& trace) {
  SoakResult r;
  auto fail = [&](const std::string& why) {
    if (r.ok) {
      r.ok = false;
      r.failure = why;
    }
  };
  const size_t fdsBefore = CountEntries("/proc/self/fd");
  const size_t threadsBefore = CountEntries("/proc/self/task");
  {
    RunHarness h;
    std::vector<sim::FaultRule> rules;
    for (const auto& spec : plan.faults) {
      sim::FaultRule rule;
      if (const std::string error = sim::ParseFaultRule(spec, &rule); !error.empty()) {
        fail("fault rule " + spec + ": " + error);
        return r;
      }
      rules.push_back(rule);
    }
    auto& dock = h.AddDevice("ttyUSB0", plan.device, sim::FaultPlan(rules, plan.seed));
    if (plan.otherDock) {
      sim::DeviceConfig other = MeridoxDevice();
      other.bspText = "S5RAMERIDOX V3.0.0";
      h.AddDevice("ttyUSB1", other);
    }
    dock.device().onFlashed = [&](ImageKind kind) { r.flashed.push_back(kind); };
    if (trace) {
      auto stamp = [&h] { return Printf("[%10.3f] ", static_cast<double>(h.engine.loop.Elapsed().count()) / 1000); };
      dock.device().trace = [&trace, stamp](const std::string& line) { trace(stamp() + "dock: " + line + "\n"); };
      h.worker().log().AddListener([&trace, stamp](const LogLine& line) {
        const bool ended = !line.text.empty() && line.text.back() == '\n';
        trace(stamp() + KindPrefix(line.kind) + line.text + (ended ? "" : "\n"));
      });
    }
    const std::string firmware =
        plan.plainFile ? h.WriteFile(plan.entries[0].name, plan.entries[0].data) : h.WritePackage(plan.entries);
    h.engine.frontEnd.answers = plan.answers;

    const size_t before = h.engine.frontEnd.posted().size();
    if (plan.fixedPort) h.worker().SelectPort("ttyUSB0", 115200);
    h.worker().SetConnectionProfile(plan.profile);
    if (const std::string why = RunToEnd(h, firmware, plan.forced, kSoakTimeLimit); !why.empty()) fail(why);
    r.elapsed = h.engine.loop.Elapsed();
    const EndState end = ReadEnd(h.engine.frontEnd, before);
    for (int id : end.messages) {
      if (!IsStatus(id)) r.outcome = id;
    }

    // Once ended, the engine stays still while the dock finishes whatever it was doing.
    const size_t postedAtEnd = h.engine.frontEnd.posted().size();
    h.engine.loop.RunFor(std::chrono::minutes(5));
    if (r.ok && h.engine.frontEnd.posted().size() != postedAtEnd) fail("the engine went on after the run had ended");
    if (r.ok && !h.worker().IsIdle()) fail("the engine left its idle state after the run had ended");

    // A success needs every image area the dock wrote to hold its source, and the image the
    // message names written.
    if (r.ok && IsSuccess(r.outcome)) {
      for (const ImageKind kind : {ImageKind::App, ImageKind::Boot, ImageKind::Module}) {
        const auto& area = dock.device().Flashed(kind);
        if (area.empty()) continue;
        bool matches = false;
        for (const auto& e : plan.entries) matches = matches || (KindOf(e) == kind && e.data == area);
        if (!matches || dock.device().FlashCount(kind) == 0) {
          fail(Printf("success %d, but the %s area does not hold its image", r.outcome, sim::ImageKindName(kind)));
        }
      }
      const bool boot = r.outcome == IDS_BOOT_UPGRADE_COMPLETE;
      const bool named = boot ? dock.device().FlashCount(ImageKind::Boot) > 0
                              : dock.device().FlashCount(ImageKind::App) + dock.device().FlashCount(ImageKind::Module) > 0;
      if (!named) fail(Printf("success %d without its image written", r.outcome));
    }
    // One message per run; a refusal may repeat its own (a missing bootloader posts 159 twice).
    for (int id : end.messages) {
      if (r.ok && !IsStatus(id) && id != r.outcome) {
        std::string ids;
        for (int each : end.messages) ids += " " + std::to_string(each);
        fail("more than one message at the end:" + ids);
      }
    }
    // A silent end is one of those the engine documents.
    if (r.ok && r.outcome == 0) {
      const auto& questions = h.engine.frontEnd.questions;
      bool refused = false;
      for (size_t i = 0; i < questions.size(); ++i) {
        refused = refused || i >= plan.answers.size() || plan.answers[i] == IDNO;
      }
      const bool boxed = !h.engine.frontEnd.boxes.empty();
      const bool badMode = h.engine.Logged("setup response에서 잘못된 mode 값이 왔다!!");
      const bool noFirstImage = h.engine.Logged("WM_USER_BTN_CTRLoccur\n");  // a package of a module only
      if (!refused && !boxed && !badMode && !noFirstImage) fail("ended without a message");
    }

    // Image buffers: all released. When the start request stopped before any port was opened,
    // its package buffers are held until the next Start, which releases them; the module's
    // ramdisk lives until the next Disconnect (or the next module package replaces it).
    if (r.ok && h.worker().m_nAllocCount != 0) {
      if (h.engine.serial.opens() != 0) {
        fail(Printf("%d image buffers left after the run", h.worker().m_nAllocCount));
      } else {
        RunToEnd(h, h.dir / "no-such-file.bin", 0, std::chrono::minutes(1));
        if (h.worker().m_nAllocCount != (h.worker().m_bRamdiskAllocated ? 1 : 0)) {
          fail(Printf("%d image buffers left after the next Start", h.worker().m_nAllocCount));
        }
      }
    }
    r.switchSent = h.engine.Logged("AT+UPAPP\n") || h.engine.Logged("AT+UPBOOT\n") || h.engine.Logged("AT+WUPG\r\n");
    r.outcomeClass = SoakOutcomeClass(r.outcome, r.switchSent);
    if (r.ok && plan.oracle == SoakOracle::Upgraded) {
      if (r.outcome != IDS_UPGRADE_COMPLETE_2) {
        fail(Printf("a dock that keeps the contract ended %d (class %d), not 149", r.outcome, r.outcomeClass));
      }
      for (const auto& e : plan.entries) {
        if (r.ok && dock.device().Flashed(KindOf(e)) != e.data) {
          fail(Printf("149, but %s was not written byte for byte", e.name.c_str()));
        }
      }
    }
    if (r.ok && plan.oracle == SoakOracle::Fails && (IsSuccess(r.outcome) || r.outcome == 0)) {
      fail(Printf("a dock that does not come back ended %d", r.outcome));
    }
    for (const FaultKind kind :
         {FaultKind::Silence, FaultKind::Error, FaultKind::Drop, FaultKind::Corrupt, FaultKind::Delay,
          FaultKind::HeaderCrc, FaultKind::BodyCrc, FaultKind::SegError, FaultKind::LoaderError,
          FaultKind::EchoLetter, FaultKind::HangUp, FaultKind::NoReturn, FaultKind::Blink}) {
      r.faultsFired += dock.device().faults().Fired(kind);
    }
  }
  if (r.ok && CountEntries("/proc/self/fd") != fdsBefore) fail("a descriptor was left open");
  if (r.ok && CountEntries("/proc/self/task") != threadsBefore) fail("a thread was left running");
  return r;
}

namespace {

sim::InProcessDevice& AddPlanDocks(RunHarness& h, const SoakPlan& plan) {
  std::vector<sim::FaultRule> rules;
  for (const auto& spec : plan.faults) {
    sim::FaultRule rule;
    if (sim::ParseFaultRule(spec, &rule).empty()) rules.push_back(rule);
  }
  auto& dock = h.AddDevice("ttyUSB0", plan.device, sim::FaultPlan(rules, plan.seed));
  if (plan.otherDock) {
    sim::DeviceConfig other = MeridoxDevice();
    other.bspText = "S5RAMERIDOX V3.0.0";
    h.AddDevice("ttyUSB1", other);
  }
  return dock;
}

std::string PlanFirmware(RunHarness& h, const SoakPlan& plan, const std::string& name) {
  return plan.plainFile ? h.WriteFile(name + ".bin", plan.entries[0].data) : h.WritePackage(plan.entries, name + ".cbz");
}

}  // namespace

SoakResult RunSoakAfter(const SoakPlan& previous, const SoakPlan& plan) {
  SoakResult r;
  RunHarness h;
  AddPlanDocks(h, previous);
  h.engine.frontEnd.answers = previous.answers;
  if (const std::string why = RunToEnd(h, PlanFirmware(h, previous, "first"), previous.forced, kSoakTimeLimit);
      !why.empty()) {
    r.ok = false;
    r.failure = "first run: " + why;
    return r;
  }
  h.devices.clear();  // unplugged
  h.engine.loop.RunFor(std::chrono::seconds(5));

  auto& dock = AddPlanDocks(h, plan);
  dock.device().onFlashed = [&](ImageKind kind) { r.flashed.push_back(kind); };
  h.engine.frontEnd.answers = plan.answers;
  if (plan.fixedPort) h.worker().SelectPort("ttyUSB0", 115200);
  const size_t before = h.engine.frontEnd.posted().size();
  const auto started = h.engine.loop.Elapsed();
  if (const std::string why = RunToEnd(h, PlanFirmware(h, plan, "second"), plan.forced, kSoakTimeLimit);
      !why.empty()) {
    r.ok = false;
    r.failure = "second run: " + why;
  }
  r.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(h.engine.loop.Elapsed() - started);
  for (int id : ReadEnd(h.engine.frontEnd, before).messages) {
    if (!IsStatus(id)) r.outcome = id;
  }
  return r;
}

}  // namespace corva::test
