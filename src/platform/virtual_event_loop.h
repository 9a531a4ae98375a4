// A deterministic event loop on a virtual clock, for tests and the fault soak.
//
// Everything runs on the calling thread. Run* functions deliver queued messages in order and,
// when nothing is queued, jump the clock to the earliest timer. Sleep advances the clock at once
// while every target except the sleeping one (a simulated device, say) goes on working, so a
// three-minute wait costs microseconds.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "platform/event_loop.h"

namespace corva::platform {

class VirtualEventLoop final : public EventLoop {
 public:
  VirtualEventLoop();

  void Post(MessageTarget* target, Message message) override;
  intptr_t Send(MessageTarget* target, Message message) override;
  void SetTimer(MessageTarget* target, uint32_t id, uint32_t periodMs) override;
  void KillTimer(MessageTarget* target, uint32_t id) override;
  bool IsTimerRunning(MessageTarget* target, uint32_t id) const override;
  void Sleep(uint32_t ms) override;
  Clock::time_point Now() const override;
  bool IsOwnerThread() const override { return true; }
  void Forget(MessageTarget* target) override;

  // Delivers one queued message, or else fires the earliest timer due no later than `limit`
  // (moving the clock to it). Returns false when there was nothing to do.
  bool Step(Clock::time_point limit = Clock::time_point::max());

  // Runs until `done` holds, nothing is left, the clock would pass `maxTime` from now, or
  // `maxSteps` deliveries were made. Returns whether `done` held.
  bool RunUntil(const std::function<bool()>& done, Millis maxTime = Millis(24LL * 3600 * 1000),
                size_t maxSteps = 5'000'000);
  // Runs everything up to now + `duration` and leaves the clock there.
  void RunFor(Millis duration);
  // Runs queued messages and the timers already due, without moving the clock.
  void RunUntilIdle();

  Millis Elapsed() const;
  size_t Steps() const { return steps_; }
  bool HasWork() const { return !queue_.empty() || !timers_.empty(); }

 private:
  struct Item {
    MessageTarget* target;
    Message message;
  };
  struct Timer {
    Clock::time_point due;
    Millis period;
    uint64_t order;  // ties break in the order timers were set
  };
  using TimerKey = std::pair<MessageTarget*, uint32_t>;

  bool IsBlocked(MessageTarget* target) const;
  bool Deliver(MessageTarget* target, const Message& message);
  bool StepExcept(Clock::time_point limit);

  Clock::time_point start_;
  Clock::time_point now_;
  std::deque<Item> queue_;
  std::map<TimerKey, Timer> timers_;
  std::vector<MessageTarget*> dispatching_;  // targets whose handler is on the stack
  uint64_t timerOrder_ = 0;
  size_t steps_ = 0;
};

}  // namespace corva::platform
