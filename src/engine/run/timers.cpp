#include "engine/timers.h"

#include "engine/upgrade_worker.h"

namespace corva {

const TimerSpec* FindTimer(uint32_t id) {
  for (const auto& timer : kTimers) {
    if (timer.id == id) return &timer;
  }
  return nullptr;
}

void CUpgradeWorker::SetEngineTimer(TimerId id, uint32_t periodMs) {
  const TimerSpec* timer = FindTimer(id);
  if (!timer) return;
  LogInfo(kTimerColour, "%s timer set\n", timer->name);
  services_.loop.SetTimer(this, id, periodMs != 0 ? periodMs : timer->periodMs);
}

void CUpgradeWorker::KillEngineTimer(TimerId id) {
  const TimerSpec* timer = FindTimer(id);
  if (!timer) return;
  LogInfo(kTimerColour, "%s timer kill\n", timer->name);
  services_.loop.KillTimer(this, id);
}

}  // namespace corva
