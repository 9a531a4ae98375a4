// CUpgradeProc: the engine thread. It creates the worker on its own thread, reports
// WM_USER_WORKER_READY once the worker exists, runs the thread's message loop until the worker
// handles WM_CLOSE, destroys the worker and reports WM_USER_WORKER_EXITED last.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "engine/upgrade_worker.h"
#include "platform/thread_event_loop.h"

namespace corva {

struct EnginePlatform {
  platform::SerialBackend& serial;
  platform::PortDirectory& ports;
  platform::Settings& settings;
  const platform::WallClock& clock;
  FrontEnd& frontEnd;
};

class CUpgradeProc {
 public:
  explicit CUpgradeProc(const EnginePlatform& platform);
  ~CUpgradeProc();  // ends the thread (WM_CLOSE) if it still runs, and joins it

  // Starts the thread and returns once the worker exists (WM_USER_WORKER_READY is posted then).
  void Start();
  // Posts a request to the worker: WM_USER_START_UPGRADE, WM_USER_LOG_DEBUG_ECHO, WM_CLOSE ...
  void Post(uint32_t message, uintptr_t wParam, intptr_t lParam);
  // The worker, for the direct calls of an idle engine (SetFilePath, SelectPort). Valid from
  // Start until WM_USER_WORKER_EXITED.
  CUpgradeWorker* worker() { return worker_.load(); }
  // Waits for the thread to end (after WM_CLOSE).
  void Join();
  platform::ThreadEventLoop& loop() { return loop_; }

 private:
  void Main();

  EnginePlatform platform_;
  platform::ThreadEventLoop loop_;
  std::thread thread_;
  std::atomic<CUpgradeWorker*> worker_{nullptr};
};

}  // namespace corva
