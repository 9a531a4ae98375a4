// A port's close that waits for its port thread a bounded time: a thread that ends in time is
// joined; one held in a system call (a dying device) is let go, and what it reports afterwards
// never reaches the events, which may be gone by then.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/port_thread_gate.h"

namespace corva::platform {
namespace {

using namespace std::chrono_literals;

class CountingEvents final : public SerialLinkEvents {
 public:
  void OnOpenResult(int) override { ++results; }
  size_t ReceiveRoom() const override { return 0; }
  void OnReceived(const uint8_t*, size_t) override {}
  void OnDsrChange(bool) override {}
  void OnCtsChange(bool) override {}
  void OnCommError(int) override {}
  void OnLinkLog(const std::string&) override {}
  int results = 0;
};

TEST(PortThreadGate, AThreadThatEndsInTimeIsJoinedAndItsReportsArrive) {
  CountingEvents events;
  PortThreadGate gate(events);
  std::thread thread([&] {
    EXPECT_TRUE(gate.Report([](SerialLinkEvents& e) { e.OnOpenResult(0); }));
    gate.ThreadEnded();
  });
  EXPECT_TRUE(gate.Close(2000ms));
  thread.join();
  EXPECT_EQ(events.results, 1);
}

TEST(PortThreadGate, AThreadHeldInTheOpenIsLetGoAndNeverReachesTheEventsAgain) {
  auto events = std::make_unique<CountingEvents>();
  // The thread's share of the link: the gate lives as long as either side needs it.
  auto gate = std::make_shared<PortThreadGate>(*events);
  std::promise<void> openReturns;
  auto reported = std::make_shared<std::promise<bool>>();
  auto answer = reported->get_future();
  std::thread([gate, held = openReturns.get_future(), reported]() mutable {
    held.wait();  // a system call on a dying device
    reported->set_value(gate->Report([](SerialLinkEvents& e) { e.OnOpenResult(0); }));
    gate->ThreadEnded();
  }).detach();

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(gate->Close(100ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  // The close has returned: the link's owner and its events go away.
  events.reset();
  // The open returns at last: its result reaches nothing (ASan would see a use of the freed
  // events), and the thread ends on its own.
  openReturns.set_value();
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(answer.get());
}

}  // namespace
}  // namespace corva::platform
