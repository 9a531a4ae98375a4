#include "platform/stop_signals.h"

#include <windows.h>

#include <atomic>
#include <mutex>

namespace corva::platform {

struct StopSignals::Impl {
  std::function<void(StopSignal)> onSignal;
  std::mutex mutex;  // one event handed on at a time, in order
  HANDLE gone = nullptr;  // set when the instance goes: a closing console may then end the process
  bool active = false;
};

namespace {

std::atomic<StopSignals::Impl*> g_instance{nullptr};

// The system runs this on a thread it starts for the event. TRUE: handled. After a close,
// log-off or shut-down event the system ends the process as soon as this returns (or after about
// five seconds), so it waits for the program to finish what the signal started.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  StopSignals::Impl* d = g_instance.load();
  if (!d) return FALSE;
  StopSignal signal;
  switch (event) {
    case CTRL_C_EVENT: case CTRL_BREAK_EVENT: signal = StopSignal::Interrupt; break;
    case CTRL_CLOSE_EVENT: signal = StopSignal::HangUp; break;
    case CTRL_LOGOFF_EVENT: case CTRL_SHUTDOWN_EVENT: signal = StopSignal::Terminate; break;
    default: return FALSE;
  }
  {
    std::lock_guard lock(d->mutex);
    d->onSignal(signal);
  }
  if (signal != StopSignal::Interrupt) WaitForSingleObject(d->gone, 4500);
  return TRUE;
}

}  // namespace

StopSignals::StopSignals(std::function<void(StopSignal)> onSignal) : impl_(std::make_unique<Impl>()) {
  impl_->onSignal = std::move(onSignal);
  impl_->gone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!impl_->gone) return;
  g_instance.store(impl_.get());
  // A process started in a new process group has Ctrl+C turned off; it is wanted here.
  SetConsoleCtrlHandler(nullptr, FALSE);
  impl_->active = SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
}

StopSignals::~StopSignals() {
  if (impl_->active) SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  g_instance.store(nullptr);
  if (impl_->gone) {
    // A handler waiting for this lets the system end the process. The event is not closed: such a
    // handler may still be about to wait on it.
    SetEvent(impl_->gone);
    std::lock_guard lock(impl_->mutex);  // a handler inside the callback finishes first
  }
}

bool StopSignals::active() const { return impl_->active; }

}  // namespace corva::platform
