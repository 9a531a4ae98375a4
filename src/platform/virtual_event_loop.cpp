/*
 * Simulates an event loop on one thread, with a clock that moves only when a timer fires or a wait
 * ends. Step, Sleep and the Run functions all work through StepExcept, which delivers the first
 * queued message for a free target, or else fires the earliest timer of one. Send and Deliver keep
 * the targets with a running handler on the dispatching_ stack. A handler that sleeps therefore
 * lets the others work, while its own messages and timers wait until it returns.
 */
#include "platform/virtual_event_loop.h"

#include <algorithm>

namespace corva::platform {

VirtualEventLoop::VirtualEventLoop() : start_(Clock::time_point{} + std::chrono::hours(1)), now_(start_) {}

void VirtualEventLoop::Post(MessageTarget* target, Message message) {
  queue_.push_back(Item{target, std::move(message)});
}

intptr_t VirtualEventLoop::Send(MessageTarget* target, Message message) {
  // A target may be on the stack twice when sends nest; pop_back takes off just the newest entry,
  // so the outer call still blocks it.
  dispatching_.push_back(target);
  const intptr_t result = target->HandleMessage(message);
  dispatching_.pop_back();
  return result;
}

void VirtualEventLoop::SetTimer(MessageTarget* target, uint32_t id, uint32_t periodMs) {
  if (periodMs == 0) periodMs = 1;  // a zero period is the shortest one, as with window timers
  timers_[{target, id}] = Timer{now_ + Millis(periodMs), Millis(periodMs), timerOrder_++};
}

void VirtualEventLoop::KillTimer(MessageTarget* target, uint32_t id) { timers_.erase({target, id}); }

bool VirtualEventLoop::IsTimerRunning(MessageTarget* target, uint32_t id) const {
  return timers_.count({target, id}) != 0;
}

Clock::time_point VirtualEventLoop::Now() const { return now_; }

Millis VirtualEventLoop::Elapsed() const {
  return std::chrono::duration_cast<Millis>(now_ - start_);
}

void VirtualEventLoop::Forget(MessageTarget* target) {
  std::erase_if(queue_, [&](const Item& item) { return item.target == target; });
  std::erase_if(timers_, [&](const auto& entry) { return entry.first.first == target; });
}

bool VirtualEventLoop::IsBlocked(MessageTarget* target) const {
  return std::find(dispatching_.begin(), dispatching_.end(), target) != dispatching_.end();
}

bool VirtualEventLoop::Deliver(MessageTarget* target, const Message& message) {
  ++steps_;
  dispatching_.push_back(target);
  target->HandleMessage(message);
  dispatching_.pop_back();
  return true;
}

// One delivery for a target that is not blocked in a handler further up the stack.
bool VirtualEventLoop::StepExcept(Clock::time_point limit) {
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if (IsBlocked(it->target)) continue;
    // Taken out of the queue before delivery, since the handler may post or forget and so
    // invalidate the iterator.
    Item item = std::move(*it);
    queue_.erase(it);
    return Deliver(item.target, item.message);
  }
  auto next = timers_.end();
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (IsBlocked(it->first.first)) continue;
    if (next == timers_.end() || it->second.due < next->second.due ||
        (it->second.due == next->second.due && it->second.order < next->second.order)) {
      next = it;
    }
  }
  if (next == timers_.end() || next->second.due > limit) return false;
  const TimerKey key = next->first;
  // A timer that fell due while its target was blocked fires late, at the present time; the clock
  // never runs backwards.
  if (next->second.due > now_) now_ = next->second.due;
  next->second.due = now_ + next->second.period;  // periodic until killed, like a window timer
  // A new order number puts the timer behind others due at the same time, so two 10 ms timers A
  // and B fire A, B at 10 and A, B again at 20.
  next->second.order = timerOrder_++;
  return Deliver(key.first, Message{WM_TIMER, key.second, 0, nullptr});
}

bool VirtualEventLoop::Step(Clock::time_point limit) { return StepExcept(limit); }

void VirtualEventLoop::Sleep(uint32_t ms) {
  const auto end = now_ + Millis(ms);
  while (StepExcept(end)) {
  }
  // A handler run by the loop may itself have slept beyond `end`, so the clock is only ever moved
  // forward.
  if (now_ < end) now_ = end;
}

bool VirtualEventLoop::RunUntil(const std::function<bool()>& done, Millis maxTime, size_t maxSteps) {
  const auto limit = now_ + maxTime;
  for (size_t n = 0; n < maxSteps; ++n) {
    if (done()) return true;
    // A Sleep moves the clock too: a run that only ever sleeps stops at the limit as well.
    if (now_ > limit || !StepExcept(limit)) return done();
  }
  // Asked once more because the last permitted delivery may have made the condition true.
  return done();
}

void VirtualEventLoop::RunFor(Millis duration) {
  const auto end = now_ + duration;
  while (StepExcept(end)) {
  }
  if (now_ < end) now_ = end;
}

void VirtualEventLoop::RunUntilIdle() {
  // A fired timer moves at least 1 ms ahead, so timers alone cannot keep this going; handlers that
  // post without end can.
  while (StepExcept(now_)) {
  }
}

}  // namespace corva::platform
