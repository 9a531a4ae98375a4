// The real event loop: runs on the thread that calls Run, on the steady clock.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/event_loop.h"

namespace corva::platform {

class ThreadEventLoop final : public EventLoop {
 public:
  ThreadEventLoop() = default;
  ~ThreadEventLoop() override;

  // Runs queued messages and timers on the calling thread until Quit. Pending Sends from other
  // threads are released with result 0 when the loop ends.
  void Run();
  void Quit();
  // Makes the calling thread the owner before Run (objects built on it may Send to themselves).
  void BindToCurrentThread();

  void Post(MessageTarget* target, Message message) override;
  intptr_t Send(MessageTarget* target, Message message) override;
  void SetTimer(MessageTarget* target, uint32_t id, uint32_t periodMs) override;
  void KillTimer(MessageTarget* target, uint32_t id) override;
  bool IsTimerRunning(MessageTarget* target, uint32_t id) const override;
  void Sleep(uint32_t ms) override;
  Clock::time_point Now() const override;
  bool IsOwnerThread() const override;
  void Forget(MessageTarget* target) override;

 private:
  struct PendingSend {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    intptr_t result = 0;
  };
  struct Item {
    MessageTarget* target = nullptr;
    Message message;
    std::shared_ptr<PendingSend> send;  // set for a Send from another thread
  };
  struct Timer {
    Clock::time_point due;
    Millis period;
  };
  using TimerKey = std::pair<MessageTarget*, uint32_t>;

  static void Finish(const std::shared_ptr<PendingSend>& send, intptr_t result);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Item> queue_;
  std::map<TimerKey, Timer> timers_;
  bool quit_ = false;
  bool running_ = false;
  std::thread::id owner_{};
};

}  // namespace corva::platform
