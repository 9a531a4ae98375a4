/*
 * Runs the engine on a thread of its own and passes it requests through that thread's loop. Start
 * blocks on a promise until the worker pointer is published, so a Post right after it finds its
 * target. Without a worker, Post drops the message.
 */
#include "engine/upgrade_proc.h"

#include <future>

namespace corva {

CUpgradeProc::CUpgradeProc(const EnginePlatform& platform) : platform_(platform) {}

CUpgradeProc::~CUpgradeProc() {
  if (thread_.joinable()) {
    // A worker that already closed has cleared the pointer, so only the join is left.
    if (worker_) Post(WM_CLOSE, 0, 0);
    thread_.join();
  }
}

void CUpgradeProc::Start() {
  std::promise<void> ready;
  auto started = ready.get_future();
  thread_ = std::thread([this, &ready] {
    loop_.BindToCurrentThread();
    EngineServices services{loop_, platform_.serial, platform_.ports, platform_.settings, platform_.clock,
                            platform_.frontEnd};
    auto worker = std::make_unique<CUpgradeWorker>(services);
    worker->SetCloseHandler([this] { loop_.Quit(); });
    worker_ = worker.get();
    platform_.frontEnd.Post(WM_USER_WORKER_READY, 0, 0);
    ready.set_value();
    loop_.Run();
    worker.reset();
    worker_ = nullptr;
    platform_.frontEnd.Post(WM_USER_WORKER_EXITED, 0, 0);
  });
  started.wait();
}

void CUpgradeProc::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (CUpgradeWorker* worker = worker_.load()) loop_.Post(worker, platform::Message{message, wParam, lParam, nullptr});
}

void CUpgradeProc::Join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace corva
