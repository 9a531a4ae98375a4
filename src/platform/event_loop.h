// The per-thread message queue with window timers that every engine object lives on.
//
// A message is a (number, wParam, lParam) triple delivered in order to the thread that owns the
// receiving target. Post enqueues and returns; Send runs the receiver's handler to completion on
// the owning thread and hands back its result (a Send from the owning thread runs inline). Timers
// are keyed by (target, id): setting one starts or restarts it, killing one that is not running is
// harmless, and an expiry arrives as WM_TIMER (wParam = id) on the owning thread.
//
// Two implementations: ThreadEventLoop (a real thread on the steady clock) and VirtualEventLoop
// (a deterministic virtual clock that jumps to the next timer when idle).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace corva::platform {

constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_DEVICECHANGE = 0x0219;

struct Message {
  uint32_t id = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  // Data that has to travel with a posted message across threads (a port name, a log text).
  std::shared_ptr<const void> payload;
};

class MessageTarget {
 public:
  virtual ~MessageTarget() = default;
  virtual intptr_t HandleMessage(const Message& message) = 0;
};

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

class EventLoop {
 public:
  virtual ~EventLoop() = default;

  virtual void Post(MessageTarget* target, Message message) = 0;
  virtual intptr_t Send(MessageTarget* target, Message message) = 0;

  virtual void SetTimer(MessageTarget* target, uint32_t id, uint32_t periodMs) = 0;
  virtual void KillTimer(MessageTarget* target, uint32_t id) = 0;
  virtual bool IsTimerRunning(MessageTarget* target, uint32_t id) const = 0;

  // Blocks the owning thread for a fixed pause. On the virtual clock the time passes at once
  // and everything else that lives on the clock (a simulated device) goes on meanwhile.
  virtual void Sleep(uint32_t ms) = 0;

  virtual Clock::time_point Now() const = 0;
  virtual bool IsOwnerThread() const = 0;

  // Drops every queued message and timer of a target that is going away.
  virtual void Forget(MessageTarget* target) = 0;
};

}  // namespace corva::platform
