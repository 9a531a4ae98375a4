// A worker for the fuzz targets: the engine on the virtual clock with in-process ports, a front
// end that answers nothing, and a log that is emptied so that a long run keeps its memory.
#pragma once

#include <memory>

#include "engine/upgrade_worker.h"
#include "platform/in_process_serial.h"
#include "platform/virtual_event_loop.h"

namespace corva::fuzz {

class SilentFrontEnd final : public FrontEnd {
 public:
  void Post(uint32_t, uintptr_t, intptr_t) override {}
  void PortSelected(const std::string&, int) override {}
  int Confirm(const std::string&, int) override { return IDNO; }
  bool RunPortSetup(PortChoice*) override { return false; }
  void ShowMessageBox(const std::string&, const std::string&, BoxIcon, bool) override {}
  void DebugOutput(const std::string&) override {}
};

struct FuzzWorker {
  platform::VirtualEventLoop loop;
  platform::InProcessSerialBackend serial{loop};
  platform::StaticPortDirectory ports;
  platform::MemorySettings settings;
  platform::SystemWallClock clock;
  SilentFrontEnd frontEnd;
  std::unique_ptr<CUpgradeWorker> worker;

  FuzzWorker() {
    worker = std::make_unique<CUpgradeWorker>(EngineServices{loop, serial, ports, settings, clock, frontEnd});
    worker->log().SetLimit(64);
  }
};

}  // namespace corva::fuzz
