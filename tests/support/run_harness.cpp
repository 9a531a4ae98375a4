/*
 * Builds firmware images for tests and drives an upgrade from the start message to its end on the
 * engine's event loop. A test adds devices, writes a firmware file into the harness's folder and
 * calls Run, which gives the worker the path, posts the start message and turns the loop until the
 * front end has its buttons back.
 */
#include "support/run_harness.h"

#include <gtest/gtest.h>

namespace corva::test {

pack::Bytes MeridoxStack(const std::string& version, uint64_t size, uint32_t seed, const std::string& bootVersion) {
  pack::ImageSpec spec;
  spec.bsp = pack::BspText('R', 'A', bootVersion, "MERIDOX");
  spec.version = "CORVA_DOCK_TYPE_KES_WIFI_MERIDOX_V" + version;
  spec.size = size;
  spec.seed = seed;
  return pack::MakeImage(spec);
}

pack::Bytes MeridoxBootloader(const std::string& bootVersion, uint64_t size, uint32_t seed) {
  pack::ImageSpec spec;
  spec.bsp = pack::BspText('R', 'B', bootVersion, "MERIDOX");
  spec.marker = false;
  spec.size = size;
  spec.seed = seed;
  return pack::MakeImage(spec);
}

pack::Bytes ModuleArchive(const std::string& version) {
  pack::ModuleSpec spec;
  spec.versionText = version;
  return pack::MakeModuleArchive(spec);
}

sim::DeviceConfig MeridoxDevice() { return sim::DeviceConfig{}; }

RunHarness::RunHarness() : runtime("XDG_RUNTIME_DIR", dir.path()) {}

// The worker goes first, while the devices, the loop and the serial layer still exist; the devices
// go next, before the engine they were built on.
RunHarness::~RunHarness() {
  engine.worker.reset();
  devices.clear();
}

sim::InProcessDevice& RunHarness::AddDevice(const std::string& port, sim::DeviceConfig config, sim::FaultPlan faults) {
  devices.push_back(std::make_unique<sim::InProcessDevice>(engine.loop, engine.serial, port, std::move(config),
                                                           std::move(faults), &engine.ports));
  engine.loop.RunUntilIdle();
  return *devices.back();
}

std::string RunHarness::WritePackage(const std::vector<pack::PackageEntry>& entries, const std::string& name) {
  return dir.Write(name, pack::MakePackage(entries));
}

// Only messages posted after `before` count, so the enabled buttons of an earlier Run on the same
// harness do not end this one. Enabled buttons alone are not enough: the worker must be idle too.
bool RunHarness::Run(const std::string& firmware, intptr_t forced, std::chrono::milliseconds limit) {
  engine.worker->SetFilePath(firmware);
  const size_t before = engine.frontEnd.posted().size();
  engine.loop.Post(engine.worker.get(), platform::Message{WM_USER_START_UPGRADE, 0, forced, nullptr});
  auto ended = [&] {
    const auto posted = engine.frontEnd.posted();
    for (size_t i = before; i < posted.size(); ++i) {
      if (posted[i].message == WM_USER_BTN_CTRL && posted[i].wParam == BTN_ENABLE) return engine.worker->IsIdle();
    }
    return false;
  };
  return engine.loop.RunUntil(ended, limit);
}

sim::FaultPlan Faults(const std::vector<std::string>& specs) {
  std::vector<sim::FaultRule> rules;
  for (const auto& spec : specs) {
    sim::FaultRule rule;
    // An empty string means the rule parsed; EXPECT_EQ records a failure but lets the loop go on.
    EXPECT_EQ(sim::ParseFaultRule(spec, &rule), "") << spec;
    rules.push_back(rule);
  }
  return sim::FaultPlan(rules);
}

}  // namespace corva::test
