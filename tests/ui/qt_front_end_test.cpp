// The engine's front end: posts arrive on the GUI thread in order without blocking the engine;
// the sends block the engine thread until the GUI thread answers, and Shutdown releases them.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include <QTest>
#include <QThread>

#include "engine/messages.h"
#include "ui/qt_front_end.h"
#include "ui_fakes.h"

namespace corva::ui {
namespace {

using test::WaitUntil;

// Records what reaches the GUI thread; questions stay open until the test answers them.
class RecordingView final : public EngineView {
 public:
  void OnEngineMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
    messages.push_back({message, wParam, lParam});
  }
  void OnPostedMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, const PostFacts& f) override {
    facts.push_back(f);
    handled.push_back(std::chrono::steady_clock::now());
    OnEngineMessage(message, wParam, lParam);
  }
  void OnPortSelected(const std::string& port, int baud) override { selected.emplace_back(port, baud); }
  void OnConfirm(const std::string& text, int stringId, std::function<void(int)> answer) override {
    questions.emplace_back(text, stringId);
    answerConfirm = std::move(answer);
  }
  void OnPortSetupRequest(std::function<void(std::optional<PortChoice>)> done) override { answerPortSetup = std::move(done); }
  void OnEngineBox(const std::string& text, const std::string&, BoxIcon, std::function<void()> done) override {
    boxTexts.push_back(text);
    closeBox = std::move(done);
  }
  void OnDockIdentified(const DockReport& report) override {
    onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
    reports.push_back({report, messages.size()});
  }

  bool onGuiThread = true;
  std::vector<test::Request> messages;
  std::vector<std::pair<std::string, int>> selected;
  std::vector<std::pair<std::string, int>> questions;
  std::function<void(int)> answerConfirm;
  std::function<void(std::optional<PortChoice>)> answerPortSetup;
  std::vector<std::string> boxTexts;
  std::function<void()> closeBox;
  std::vector<std::pair<DockReport, size_t>> reports;  // with the number of messages before it
  std::vector<PostFacts> facts;                         // of each posted message
  std::vector<std::chrono::steady_clock::time_point> handled;
};

class QtFrontEndTest : public ::testing::Test {
 protected:
  // Runs `call` on an engine thread of its own; the future is ready when it returned.
  template <class F>
  auto OnEngine(F call) {
    return std::async(std::launch::async, std::move(call));
  }
  static bool Ready(const std::future<int>& f) { return f.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }

  RecordingView view;
  QtFrontEnd frontEnd{view};
};

// Each post carries the engine thread's time of posting and the size of the image the run was on
// then, however late the GUI thread gets to it.
TEST_F(QtFrontEndTest, PostsCarryTheEnginesTimeAndImageSize) {
  std::atomic<uint64_t> imageBytes{146600};
  frontEnd.SetImageBytesSource([&] { return imageBytes.load(); });
  std::vector<std::chrono::steady_clock::time_point> posted;
  auto engine = OnEngine([&] {
    for (uint32_t segment = 1; segment <= 3; ++segment) {
      posted.push_back(std::chrono::steady_clock::now());
      frontEnd.Post(WM_USER_PROG_PROC, 0, segment);
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    imageBytes = 0;  // the run has ended
    frontEnd.Post(WM_USER_END, 0, 149);
    return 0;
  });
  // The GUI thread is busy until the engine is done.
  ASSERT_EQ(engine.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  ASSERT_TRUE(WaitUntil([&] { return view.facts.size() == 4; }));
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(view.facts[i].imageBytes, 146600u);
    EXPECT_GE(view.facts[i].posted, posted[i]);
    EXPECT_LT(view.facts[i].posted, posted[i] + std::chrono::milliseconds(30));
  }
  EXPECT_GE(view.facts[2].posted - view.facts[0].posted, std::chrono::milliseconds(80));
  EXPECT_LT(view.handled[2] - view.handled[0], std::chrono::milliseconds(80));  // handled together
  EXPECT_EQ(view.facts[3].imageBytes, 0u);
}

TEST_F(QtFrontEndTest, PostsArriveInOrderOnTheGuiThreadWithoutBlocking) {
  auto engine = OnEngine([this] {
    for (int i = 0; i < 200; ++i) frontEnd.Post(WM_USER_PROG_PROC, 0, i);
    frontEnd.Post(WM_USER_END, 0, 149);
    return 0;
  });
  // The engine is done before the GUI thread has run a single one of them.
  ASSERT_EQ(engine.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(view.messages.empty());
  ASSERT_TRUE(WaitUntil([&] { return view.messages.size() == 201; }));
  for (int i = 0; i < 200; ++i) EXPECT_EQ(view.messages[i].lParam, i);
  EXPECT_EQ(view.messages.back().message, WM_USER_END);
  EXPECT_TRUE(view.onGuiThread);
}

// The dock's report keeps its place among the posts, and arrives whole after the engine's copy
// is gone.
TEST_F(QtFrontEndTest, DockReportArrivesInOrderOnTheGuiThread) {
  auto engine = OnEngine([this] {
    frontEnd.Post(WM_USER_STATIC_LOG_CTRL, 0, 139);
    DockReport report;
    report.port = "ttyUSB0";
    report.plan.push_back(ImagePlan{APP_ROM_TYPE, PlanAction::Write, "1.0.20", "1.0.27", 0});
    frontEnd.DockIdentified(report);
    frontEnd.Post(WM_USER_STATIC_LOG_CTRL, 0, 140);
    return 0;
  });
  ASSERT_EQ(engine.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  ASSERT_TRUE(WaitUntil([&] { return view.messages.size() == 2; }));
  ASSERT_EQ(view.reports.size(), 1u);
  EXPECT_EQ(view.reports[0].second, 1u);
  EXPECT_EQ(view.reports[0].first.port, "ttyUSB0");
  ASSERT_EQ(view.reports[0].first.plan.size(), 1u);
  EXPECT_EQ(view.reports[0].first.plan[0].newVersion, "1.0.27");
  EXPECT_TRUE(view.onGuiThread);
}

TEST_F(QtFrontEndTest, ConfirmBlocksTheEngineUntilAnswered) {
  for (int answer : {IDYES, IDNO}) {
    view.answerConfirm = nullptr;
    auto engine = OnEngine([this] { return frontEnd.Confirm("", 221); });
    ASSERT_TRUE(WaitUntil([&] { return static_cast<bool>(view.answerConfirm); }));
    QTest::qWait(30);
    EXPECT_FALSE(Ready(engine));  // still waiting for the user
    view.answerConfirm(answer);
    ASSERT_EQ(engine.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(engine.get(), answer);
  }
  EXPECT_EQ(view.questions.back(), std::pair(std::string(), 221));
}

TEST_F(QtFrontEndTest, PortSelectedReturnsOnceTheWindowHasIt) {
  auto engine = OnEngine([this] {
    frontEnd.PortSelected("ttyUSB0", 115200);
    return static_cast<int>(view.selected.size());  // already copied when the send returns
  });
  ASSERT_TRUE(WaitUntil([&] { return Ready(engine); }));
  EXPECT_EQ(engine.get(), 1);
  EXPECT_EQ(view.selected[0], std::pair(std::string("ttyUSB0"), 115200));
}

TEST_F(QtFrontEndTest, EnginePortSetupReturnsTheChoiceOrCancel) {
  struct Case {
    std::optional<PortChoice> answer;
    bool ok;
  };
  for (const Case& c : {Case{PortChoice{"ttyUSB7", "115200"}, true}, Case{std::nullopt, false}}) {
    view.answerPortSetup = nullptr;
    PortChoice choice;
    auto engine = OnEngine([&] { return frontEnd.RunPortSetup(&choice) ? 1 : 0; });
    ASSERT_TRUE(WaitUntil([&] { return static_cast<bool>(view.answerPortSetup); }));
    view.answerPortSetup(c.answer);
    ASSERT_TRUE(WaitUntil([&] { return Ready(engine); }));
    EXPECT_EQ(engine.get(), c.ok ? 1 : 0);
    if (c.ok) {
      EXPECT_EQ(choice.port, "ttyUSB7");
    }
  }
}

TEST_F(QtFrontEndTest, BoxesBlockOnlyWhenAskedTo) {
  auto noWait = OnEngine([this] {
    frontEnd.ShowMessageBox("cable lost", "", BoxIcon::Warning, false);
    return 0;
  });
  ASSERT_EQ(noWait.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  ASSERT_TRUE(WaitUntil([&] { return view.boxTexts.size() == 1; }));

  auto wait = OnEngine([this] {
    frontEnd.ShowMessageBox("charge the battery", "", BoxIcon::Information, true);
    return 0;
  });
  ASSERT_TRUE(WaitUntil([&] { return view.boxTexts.size() == 2; }));
  QTest::qWait(30);
  EXPECT_FALSE(Ready(wait));
  view.closeBox();
  ASSERT_TRUE(WaitUntil([&] { return Ready(wait); }));
}

TEST_F(QtFrontEndTest, ShutdownReleasesWaitingSendsAndRefusesLaterOnes) {
  auto engine = OnEngine([this] { return frontEnd.Confirm("question?", 0); });
  ASSERT_TRUE(WaitUntil([&] { return static_cast<bool>(view.answerConfirm); }));
  frontEnd.Shutdown();
  ASSERT_EQ(engine.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(engine.get(), IDNO);
  view.answerConfirm(IDYES);  // a late answer changes nothing
  auto later = OnEngine([this] { return frontEnd.Confirm("again?", 0); });
  ASSERT_EQ(later.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(later.get(), IDNO);
  EXPECT_EQ(view.questions.size(), 1u);
}

TEST_F(QtFrontEndTest, SendFromTheGuiThreadIsRefusedInsteadOfDeadlocking) {
  EXPECT_EQ(frontEnd.Confirm("", 221), IDNO);
}

}  // namespace
}  // namespace corva::ui
