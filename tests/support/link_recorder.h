// Records what a serial link reports from its own thread, for tests of the port backends: open
// results, received bytes (within a receiver's room), comm errors and log lines.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/serial_link.h"

namespace corva::test {

// Callbacks store their data through Add, under one mutex, and a test thread blocks in WaitFor
// until the record satisfies its condition.
class LinkRecorder final : public platform::SerialLinkEvents {
 public:
  void OnOpenResult(int error) override { Add([&] { openResults.push_back(error); }); }
  size_t ReceiveRoom() const override {
    std::lock_guard lock(mutex_);
    return room;
  }
  void OnReceived(const uint8_t* data, size_t size) override {
    Add([&] {
      received.append(reinterpret_cast<const char*>(data), size);
      // Clamped because room is unsigned: 25 bytes arriving with room 10 leave 0 instead of
      // wrapping to a huge value. All 25 are still kept.
      room -= std::min(room, size);
    });
  }
  void OnDsrChange(bool) override {}
  void OnCtsChange(bool) override {}
  void OnCommError(int code) override { Add([&] { commErrors.push_back(code); }); }
  void OnLinkLog(const std::string& text) override { Add([&] { log += text; }); }

  // Returns at once if pred already holds, and false if it still fails at the limit. pred runs
  // with mutex_ held, so it must read the fields directly; calling Received() or SetRoom() there
  // would lock the mutex twice.
  template <typename Pred>
  bool WaitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return pred(); });
  }
  template <typename F>
  void Add(F f) {
    std::lock_guard lock(mutex_);
    f();
    changed_.notify_all();
  }
  // Replaces the remaining room rather than adding to it.
  void SetRoom(size_t n) { Add([&] { room = n; }); }
  std::string Received() {
    std::lock_guard lock(mutex_);
    return received;
  }

  std::vector<int> openResults;
  std::vector<int> commErrors;
  std::string received;
  std::string log;
  size_t room = 1 << 20;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace corva::test
