// A whole upgrade run on the virtual clock: the engine, simulated devices on in-process ports,
// and firmware files built with the package builder in a private folder.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pack/pack.h"
#include "sim/in_process_device.h"
#include "support/engine_harness.h"
#include "support/temp_dir.h"

namespace corva::test {

// Images of a Meridox (boot kind R) and the module archive, as a package holds them.
pack::Bytes MeridoxStack(const std::string& version, uint64_t size = 150000, uint32_t seed = 11,
                         const std::string& bootVersion = "3.0.0");
pack::Bytes MeridoxBootloader(const std::string& bootVersion, uint64_t size = 70000, uint32_t seed = 12);
pack::Bytes ModuleArchive(const std::string& version = "2.0.11, BT3.0, Mar 10 2016 14:22:05");
// The device as the simulator starts it: a Meridox at stack 1.0.20, boot 3.0.0, module 2.0.9.
sim::DeviceConfig MeridoxDevice();
// Fault rules as the simulator's command line takes them; a rule that does not parse fails the test.
sim::FaultPlan Faults(const std::vector<std::string>& specs);

class RunHarness {
 public:
  RunHarness();
  ~RunHarness();

  TempDir dir;
  EnvScope runtime;  // the upgrader's temporary folder goes into `dir`
  EngineHarness engine;
  std::vector<std::unique_ptr<sim::InProcessDevice>> devices;

  // A device on a port of its own, listed as a converter port.
  sim::InProcessDevice& AddDevice(const std::string& port, sim::DeviceConfig config = MeridoxDevice(),
                                  sim::FaultPlan faults = sim::FaultPlan());
  std::string WritePackage(const std::vector<pack::PackageEntry>& entries, const std::string& name = "fw.cbz");
  std::string WriteFile(const std::string& name, const pack::Bytes& data) { return dir.Write(name, data); }

  // Presses Start with this firmware and runs until the run has ended and the engine is idle,
  // or `limit` of virtual time has passed. True when it ended.
  bool Run(const std::string& firmware, intptr_t forced = 0,
           std::chrono::milliseconds limit = std::chrono::hours(2));
  // The run's visible outcome: the last message the window would show (0 for none).
  int Outcome() const { return engine.frontEnd.LastMessage(); }
  CUpgradeWorker& worker() { return *engine.worker; }
};

}  // namespace corva::test
