#include "cli/stop_requests.h"

namespace corva::cli {

StopRequests::StopRequests(platform::EventLoop& loop, std::function<void()> onRequest)
    : loop_(loop), onRequest_(std::move(onRequest)) {
  signals_ = std::make_unique<platform::StopSignals>([this](platform::StopSignal signal) {
    if (signal == platform::StopSignal::Interrupt) {
      interrupts_.fetch_add(1);
    } else {
      terminated_.store(true);
    }
    loop_.Post(this, platform::Message{});
  });
}

StopRequests::~StopRequests() {
  signals_.reset();  // no signal posts to this object any more
  loop_.Forget(this);
}

intptr_t StopRequests::HandleMessage(const platform::Message&) {
  if (onRequest_) onRequest_();
  return 0;
}

}  // namespace corva::cli
