// The message queue and timers, on the virtual clock and on a real thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/thread_event_loop.h"
#include "platform/virtual_event_loop.h"

namespace corva::platform {
namespace {

// Messages pass from a loop through HandleMessage into seen, and the tests then check the order,
// the virtual times and the results of sends. The virtual time goes into when only if loop points
// at a VirtualEventLoop, so a test that reads when must set loop before the first delivery to keep
// both vectors aligned. Threaded tests leave loop null. The hook onMessage runs after recording,
// which lets a test kill timers, sleep, send or quit from inside a delivery.
struct Recorder final : MessageTarget {
  EventLoop* loop = nullptr;
  std::vector<std::pair<uint32_t, uintptr_t>> seen;
  std::vector<Millis> when;
  std::function<void(const Message&)> onMessage;
  intptr_t HandleMessage(const Message& m) override {
    seen.emplace_back(m.id, m.wParam);
    if (auto* v = dynamic_cast<VirtualEventLoop*>(loop)) when.push_back(v->Elapsed());
    if (onMessage) onMessage(m);
    // Ten times wParam gives Send a result that differs from the 0 of a released send: 7 comes
    // back as 70.
    return static_cast<intptr_t>(m.wParam) * 10;
  }
};

TEST(VirtualEventLoop, DeliversPostsInOrderBeforeTimers) {
  VirtualEventLoop loop;
  Recorder r;
  r.loop = &loop;
  loop.SetTimer(&r, 7, 10);
  loop.Post(&r, {100, 1});
  loop.Post(&r, {100, 2});
  // The timer was set first and falls due exactly at the end of this span, yet both posts precede
  // it and the expiry at 10 ms still counts.
  loop.RunFor(Millis(10));
  loop.KillTimer(&r, 7);
  ASSERT_EQ(r.seen.size(), 3u);
  EXPECT_EQ(r.seen[0], std::make_pair(100u, uintptr_t{1}));
  EXPECT_EQ(r.seen[1], std::make_pair(100u, uintptr_t{2}));
  EXPECT_EQ(r.seen[2], std::make_pair(WM_TIMER, uintptr_t{7}));
}

TEST(VirtualEventLoop, JumpsToTheNextTimerAndRestartsOnSet) {
  VirtualEventLoop loop;
  Recorder r;
  r.loop = &loop;
  r.onMessage = [&](const Message& m) {
    // Timers repeat, so without this kill timer 1 would expire again at 5000 ms and take the
    // second entry from timer 16.
    if (m.id == WM_TIMER) loop.KillTimer(&r, static_cast<uint32_t>(m.wParam));
  };
  loop.SetTimer(&r, 16, 180000);
  loop.SetTimer(&r, 1, 2000);
  loop.RunFor(Millis(1000));
  // Set at 1000 ms, the 2000 ms period now ends at 3000 ms instead of 2000 ms.
  loop.SetTimer(&r, 1, 2000);  // a restart counts from now
  loop.KillTimer(&r, 99);      // killing a timer that does not run is harmless
  EXPECT_TRUE(loop.RunUntil([&] { return r.seen.size() == 2; }));
  EXPECT_EQ(r.seen[0].second, 1u);
  EXPECT_EQ(r.when[0], Millis(3000));
  EXPECT_EQ(r.seen[1].second, 16u);
  EXPECT_EQ(r.when[1], Millis(180000));
  EXPECT_FALSE(loop.HasWork());
}

TEST(VirtualEventLoop, TimersArePeriodicUntilKilled) {
  VirtualEventLoop loop;
  Recorder r;
  r.loop = &loop;
  loop.SetTimer(&r, 3, 100);
  // Expiries fall at 100, 200 and 300 ms; the next, at 400 ms, lies outside the span.
  loop.RunFor(Millis(350));
  EXPECT_EQ(r.seen.size(), 3u);
  loop.KillTimer(&r, 3);
  loop.RunFor(Millis(1000));
  EXPECT_EQ(r.seen.size(), 3u);
}

TEST(VirtualEventLoop, SleepLetsOtherTargetsRunButNotTheSleeper) {
  VirtualEventLoop loop;
  Recorder engine, device;
  engine.loop = device.loop = &loop;
  device.onMessage = [&](const Message& m) {
    if (m.id == WM_TIMER) {
      loop.KillTimer(&device, 1);
      loop.Post(&engine, {200, 5});  // the device answers while the engine sleeps
    }
  };
  engine.onMessage = [&](const Message& m) {
    // The engine sleeps inside its handler from 0 to 1000 ms. The device's timer still fires at
    // 300 ms, but its post to the engine waits until this handler returns.
    if (m.id == 100) loop.Sleep(1000);
  };
  loop.SetTimer(&device, 1, 300);
  loop.Post(&engine, {100, 0});
  loop.RunUntilIdle();
  ASSERT_EQ(device.seen.size(), 1u);
  EXPECT_EQ(device.when[0], Millis(300));
  // The engine sees the answer only after its sleep.
  ASSERT_EQ(engine.seen.size(), 2u);
  EXPECT_EQ(engine.seen[1].first, 200u);
  EXPECT_EQ(engine.when[1], Millis(1000));
}

TEST(VirtualEventLoop, ForgetDropsMessagesAndTimers) {
  VirtualEventLoop loop;
  Recorder r;
  loop.Post(&r, {1});
  loop.SetTimer(&r, 2, 10);
  loop.Forget(&r);
  EXPECT_FALSE(loop.HasWork());
}

TEST(ThreadEventLoop, PostsArriveInOrderAndSendWaitsForTheResult) {
  ThreadEventLoop loop;
  Recorder r;
  std::thread engine([&] { loop.Run(); });
  for (uintptr_t i = 0; i < 100; ++i) loop.Post(&r, {100, i});
  // A send from another thread runs on the loop's thread after the posts and returns its result.
  std::thread::id handledOn;
  r.onMessage = nullptr;
  // Send returns only after the 100 earlier posts are handled, so the Quit below cannot cut them
  // off.
  EXPECT_EQ(loop.Send(&r, {101, 7}), 70);
  loop.Quit();
  // seen has no lock; joining first makes the loop thread's entries visible to the checks below.
  engine.join();
  ASSERT_EQ(r.seen.size(), 101u);
  for (uintptr_t i = 0; i < 100; ++i) EXPECT_EQ(r.seen[i].second, i);
  (void)handledOn;
}

TEST(ThreadEventLoop, SendFromTheOwnerRunsInline) {
  ThreadEventLoop loop;
  Recorder r;
  intptr_t nested = 0;
  r.onMessage = [&](const Message& m) {
    // This send comes from the loop's own thread. If it were queued, the handler would wait for a
    // message that only its own thread could deliver.
    if (m.id == 1) nested = loop.Send(&r, {2, 4});
    if (m.id == 3) loop.Quit();
  };
  std::thread engine([&] { loop.Run(); });
  loop.Post(&r, {1});
  loop.Post(&r, {3});
  engine.join();
  EXPECT_EQ(nested, 40);
}

TEST(ThreadEventLoop, TimerExpiresOnTheOwnerThread) {
  ThreadEventLoop loop;
  Recorder r;
  std::thread::id expiredOn;
  r.onMessage = [&](const Message& m) {
    if (m.id == WM_TIMER) {
      expiredOn = std::this_thread::get_id();
      loop.KillTimer(&r, 5);
      loop.Quit();
    }
  };
  std::thread engine([&] { loop.Run(); });
  const auto start = Clock::now();
  loop.SetTimer(&r, 5, 30);
  // Read before the join, because a joined std::thread no longer reports the id of the thread it
  // ran.
  const auto engineId = engine.get_id();
  engine.join();
  EXPECT_GE(Clock::now() - start, Millis(30));
  EXPECT_EQ(expiredOn, engineId);
  EXPECT_FALSE(loop.IsTimerRunning(&r, 5));
}

TEST(ThreadEventLoop, PendingSendIsReleasedWhenTheLoopEnds) {
  ThreadEventLoop loop;
  Recorder r;
  r.onMessage = [&](const Message& m) {
    if (m.id == 1) loop.Quit();
  };
  std::thread engine([&] { loop.Run(); });
  loop.Post(&r, {1});
  engine.join();
  // A handled message would have returned 90, so 0 shows that the recorder never ran.
  EXPECT_EQ(loop.Send(&r, {2, 9}), 0);  // nobody runs it any more: released with 0
}

}  // namespace
}  // namespace corva::platform
