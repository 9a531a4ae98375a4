// Ctrl+C, SIGTERM and SIGHUP as the terminal's loop sees them: counted as they come (so that a
// question waiting on the terminal, which holds the loop, can see them) and handed to the loop's
// thread, where the run decides what they mean (stop_rules.h).
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "cli/stop_rules.h"
#include "platform/event_loop.h"
#include "platform/stop_signals.h"

namespace corva::cli {

class StopRequests final : public platform::MessageTarget {
 public:
  // From now on the signals no longer end the process; `onRequest` runs on `loop`'s thread after
  // each one. The loop must outlive this object.
  StopRequests(platform::EventLoop& loop, std::function<void()> onRequest);
  ~StopRequests() override;

  // Counted as the signals come, before their message reaches the loop.
  StopCount count() const { return StopCount{interrupts_.load(), terminated_.load()}; }

  intptr_t HandleMessage(const platform::Message& message) override;

 private:
  platform::EventLoop& loop_;
  std::function<void()> onRequest_;
  std::atomic<int> interrupts_{0};
  std::atomic<bool> terminated_{false};
  std::unique_ptr<platform::StopSignals> signals_;  // last: it calls into the members above
};

}  // namespace corva::cli
