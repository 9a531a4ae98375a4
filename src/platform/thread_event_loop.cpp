/*
 * Runs one thread's message queue and periodic timers, and lets other threads post to it or wait
 * for its answer. Run takes queued items in order, calls each target with the mutex released, and
 * looks at the timers when the queue is empty. Send calls the target directly on the owner thread;
 * from another thread it queues an item with a shared PendingSend and sleeps until Finish wakes
 * it. The owner is set by Run or BindToCurrentThread, and mutex_ guards it with the queue, the
 * timers and the quit flag.
 */
#include "platform/thread_event_loop.h"

namespace corva::platform {

ThreadEventLoop::~ThreadEventLoop() {
  std::lock_guard lock(mutex_);
  for (auto& item : queue_) {
    if (item.send) Finish(item.send, 0);
  }
}

// Callers may hold mutex_, so the lock order is mutex_ first, then send->mutex. Send drops mutex_
// before it waits to keep to that order.
void ThreadEventLoop::Finish(const std::shared_ptr<PendingSend>& send, intptr_t result) {
  std::lock_guard lock(send->mutex);
  send->result = result;
  send->finished = true;
  send->done.notify_all();
}

void ThreadEventLoop::Run() {
  std::unique_lock lock(mutex_);
  owner_ = std::this_thread::get_id();
  running_ = true;
  while (!quit_) {
    if (!queue_.empty()) {
      Item item = std::move(queue_.front());
      queue_.pop_front();
      // The handler may call Post, SetTimer or Quit, which lock this same non-recursive mutex.
      lock.unlock();
      const intptr_t result = item.target->HandleMessage(item.message);
      if (item.send) Finish(item.send, result);
      lock.lock();
      continue;
    }
    // Timers come after queued messages, as window timers do.
    auto next = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (next == timers_.end() || it->second.due < next->second.due) next = it;
    }
    if (next == timers_.end()) {
      wake_.wait(lock);
      continue;
    }
    const auto now = Clock::now();
    if (next->second.due > now) {
      wake_.wait_until(lock, next->second.due);
      continue;
    }
    // Copied because another thread may erase the entry once the lock is released.
    const TimerKey key = next->first;
    // Counted from now, so missed ticks are dropped: a 100 ms timer due at 1000 and served at 1350
    // is next due at 1450.
    next->second.due = now + next->second.period;  // periodic until killed, like a window timer
    lock.unlock();
    key.first->HandleMessage(Message{WM_TIMER, key.second, 0, nullptr});
    lock.lock();
  }
  running_ = false;
  for (auto& item : queue_) {
    if (item.send) Finish(item.send, 0);
  }
  std::erase_if(queue_, [](const Item& item) { return item.send != nullptr; });
}

void ThreadEventLoop::Quit() {
  std::lock_guard lock(mutex_);
  quit_ = true;
  wake_.notify_all();
}

void ThreadEventLoop::Post(MessageTarget* target, Message message) {
  std::lock_guard lock(mutex_);
  queue_.push_back(Item{target, std::move(message), nullptr});
  wake_.notify_all();
}

intptr_t ThreadEventLoop::Send(MessageTarget* target, Message message) {
  if (IsOwnerThread()) return target->HandleMessage(message);
  auto send = std::make_shared<PendingSend>();
  {
    std::lock_guard lock(mutex_);
    // Checked under the lock that guards the push, so while Run is active a Send is either queued
    // in time for its closing sweep or returns 0 here.
    if (quit_) return 0;
    queue_.push_back(Item{target, std::move(message), send});
    wake_.notify_all();
  }
  std::unique_lock wait(send->mutex);
  send->done.wait(wait, [&] { return send->finished; });
  return send->result;
}

void ThreadEventLoop::SetTimer(MessageTarget* target, uint32_t id, uint32_t periodMs) {
  if (periodMs == 0) periodMs = 1;  // a zero period is the shortest one, as with window timers
  std::lock_guard lock(mutex_);
  timers_[{target, id}] = Timer{Clock::now() + Millis(periodMs), Millis(periodMs)};
  wake_.notify_all();
}

void ThreadEventLoop::KillTimer(MessageTarget* target, uint32_t id) {
  std::lock_guard lock(mutex_);
  timers_.erase({target, id});
}

bool ThreadEventLoop::IsTimerRunning(MessageTarget* target, uint32_t id) const {
  std::lock_guard lock(mutex_);
  return timers_.count({target, id}) != 0;
}

void ThreadEventLoop::Sleep(uint32_t ms) { std::this_thread::sleep_for(Millis(ms)); }

Clock::time_point ThreadEventLoop::Now() const { return Clock::now(); }

bool ThreadEventLoop::IsOwnerThread() const {
  std::lock_guard lock(mutex_);
  return owner_ == std::this_thread::get_id();
}

void ThreadEventLoop::BindToCurrentThread() {
  std::lock_guard lock(mutex_);
  owner_ = std::this_thread::get_id();
}

void ThreadEventLoop::Forget(MessageTarget* target) {
  std::lock_guard lock(mutex_);
  for (auto& item : queue_) {
    // The waiting thread must be released before its item goes, or nothing would ever wake it.
    if (item.target == target && item.send) Finish(item.send, 0);
  }
  std::erase_if(queue_, [&](const Item& item) { return item.target == target; });
  std::erase_if(timers_, [&](const auto& entry) { return entry.first.first == target; });
}

}  // namespace corva::platform
