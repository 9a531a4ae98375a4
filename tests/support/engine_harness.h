// The engine on the virtual clock with in-process ports: a worker, its fake front end, memory
// settings, a port list and a log capture. Engine tests drive it and read what it did.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/upgrade_worker.h"
#include "platform/in_process_serial.h"
#include "platform/virtual_event_loop.h"
#include "support/fake_front_end.h"

namespace corva::test {

class EngineHarness {
 public:
  EngineHarness();
  ~EngineHarness();

  platform::VirtualEventLoop loop;
  platform::InProcessSerialBackend serial{loop};
  platform::StaticPortDirectory ports;
  platform::MemorySettings settings;
  platform::OffsetWallClock clock;
  FakeFrontEnd frontEnd;
  std::unique_ptr<CUpgradeWorker> worker;

  // Every log text in order, and each line as the log window shows it after its time stamp.
  std::vector<std::string> logTexts;
  std::vector<LogLine> logLines;

  // Whether some logged text equals `text` exactly / contains `part`.
  bool Logged(const std::string& text) const;
  bool LoggedContaining(const std::string& part) const;
  // How often `text` was logged exactly.
  size_t LogCount(const std::string& text) const;
  // Index of the first log text equal to `text` at or after `from`, or -1.
  long FindLog(const std::string& text, size_t from = 0) const;
  void ClearLog();

  // Posts a message to the worker, as the main window does, and runs what is due.
  void PostToWorker(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
};

}  // namespace corva::test
