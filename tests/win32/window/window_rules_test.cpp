// The shared table of window rules, played through the Windows window under wine: notifications
// and clicks as the dialog procedure receives them, keys through the window's own message filter,
// boxes and the file dialog through recording prompts. And the About box: each line as wide as
// its text.
#include "ui_win32/win32_api.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <variant>

#include "history/sqlite_history.h"
#include "platform/settings.h"
#include "platform/win32/wide.h"
#include "support/temp_dir.h"
#include "ui_common/accessible_names.h"
#include "ui_common/history_recorder.h"
#include "ui_common/window_rule_table.h"
#include "ui_win32/accessibility.h"
#include "ui_win32/dialogs.h"
#include "ui_win32/main_window.h"

namespace corva::win {
namespace {

using namespace ui::rule_table;
using platform::win32::Narrow;
using ui::Control;
using ui::Key;

class FakeEngine final : public EngineLink {
 public:
  void Post(uint32_t message, uintptr_t, intptr_t) override {
    if (message == WM_USER_START_UPGRADE) ++starts;
    if (message == WM_CLOSE) ++closes;
  }
  void SetFilePath(const std::string&) override {}
  void SelectPort(const std::string&, int) override {}
  std::vector<std::string> SerialPorts() const override { return {}; }
  void Join() override {}
  bool PortPermissionDenied() const override { return false; }
  bool LoaderSwitchSent() const override { return loaderSwitchSent; }
  // With `deferTurns`, the engine's turn goes on until RunTurns: what it still posts comes first.
  void AfterEngineTurn(std::function<void()> then) override {
    if (deferTurns) turns.push_back(std::move(then));
    else then();
  }
  void RunTurns() {
    for (auto& turn : std::exchange(turns, {})) turn();
  }

  int starts = 0;
  int closes = 0;
  bool loaderSwitchSent = false;
  bool deferTurns = false;
  std::vector<std::function<void()>> turns;
};

// Records every box (answered No, or OK), menu and file dialog. A question asked while steps are
// held (ExitHeld) plays them from inside the box, as the box's own loop would deliver them, until
// their Answer or until the window closes it.
class RecordingPrompts final : public Prompts {
 public:
  int Box(HWND, const std::wstring& text, const std::wstring& title, UINT flags) override {
    EXPECT_EQ(Narrow(title), "CorvaDock+ / Meridox Upgrader");
    ui::Box box{Narrow(text), BoxIcon::Error, (flags & MB_TYPEMASK) == MB_YESNO,
                (flags & MB_DEFMASK) == MB_DEFBUTTON2};
    switch (flags & MB_ICONMASK) {
      case MB_ICONINFORMATION: box.icon = BoxIcon::Information; break;
      case MB_ICONWARNING: box.icon = BoxIcon::Warning; break;
      case MB_ICONQUESTION: box.icon = BoxIcon::Question; break;
      default: break;
    }
    boxes.push_back(box);
    if (depth_ > 0) ++stackedBoxes;
    ++depth_;
    int result = box.yesNo ? IDNO : IDOK;
    if (box.yesNo && holding) {
      closed_ = false;
      while (!held.empty()) {
        const Step step = held.front();
        held.pop_front();
        if (const auto* answer = std::get_if<Answer>(&step)) {
          result = answer->yes ? IDYES : IDNO;
          holding = false;
          break;
        }
        play(step);
        if (closed_) {
          result = IDCANCEL;
          break;
        }
      }
    }
    --depth_;
    return result;
  }
  void CloseBox() override {
    closed_ = true;
    ++closedBoxes;
  }
  std::optional<std::wstring> ChooseFile(HWND, const std::wstring&) override { return fileAnswer; }
  int Menu(HWND, HMENU menu, POINT) override {
    ++menus;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      wchar_t text[128] = {};
      if (GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION) > 0) menuTexts.push_back(Narrow(text));
    }
    return 0;
  }

  std::vector<ui::Box> boxes;
  std::optional<std::wstring> fileAnswer;
  int menus = 0;
  std::vector<std::string> menuTexts;
  int closedBoxes = 0;
  int stackedBoxes = 0;
  bool holding = false;
  std::deque<Step> held;
  std::function<void(const Step&)> play;

 private:
  int depth_ = 0;
  bool closed_ = false;
};

int ControlId(Control control) {
  switch (control) {
    case Control::Start: return IDC_START;
    case Control::Open: return IDC_OPEN;
    case Control::Exit: return IDC_EXIT;
    case Control::PortSetup: return IDC_PORT_SETUP;
    case Control::Path: return IDC_FILE_PATH;
    case Control::Menu: return IDC_MENU;
    default: return 0;
  }
}

// Reads at most 511 characters. The zeroed buffer makes a failed read come back as an empty
// string.
std::string Text(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return Narrow(text);
}

// What the program prepares before its window: the common controls and the rich edit class.
void PrepareControls() {
  // The static initializer runs once per process, however many windows are made. The library is
  // never freed, because the window class it registers has to outlive them all.
  static const bool prepared = [] {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    return LoadLibraryW(L"riched20.dll") != nullptr;
  }();
  ASSERT_TRUE(prepared);
}

class Win32WindowDriver final : public WindowDriver {
 public:
  void Fresh(bool fileChosen, bool dialogChooses) override {
    PrepareControls();
    window_.reset();
    engine_ = std::make_unique<FakeEngine>();
    prompts_ = std::make_unique<RecordingPrompts>();
    prompts_->play = [this](const Step& step) { Play(step); };
    if (dialogChooses) prompts_->fileAnswer = L"C:\\fw\\chosen.cbz";
    window_ = std::make_unique<MainWindow>(GetModuleHandleW(nullptr), settings_);
    ASSERT_NE(window_->window(), nullptr);
    window_->AttachEngine(engine_.get());
    window_->SetPrompts(*prompts_);
    if (fileChosen) window_->SetFilePath(L"C:\\fw\\meridox.cbz");
  }

  void Do(const Step& step) override {
    if (std::holds_alternative<ExitHeld>(step)) {
      prompts_->holding = true;
      return;
    }
    if (prompts_->holding) {
      // Played from inside the question, once EXIT is clicked with its answer known.
      prompts_->held.push_back(step);
      if (std::holds_alternative<Answer>(step)) ClickExitUnderHeldSteps();
      return;
    }
    Play(step);
  }

  void ClickExitUnderHeldSteps() {
    HWND window = window_->window();
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDC_EXIT, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, IDC_EXIT)));
    // What the question left (its Answer, once the run's end closed it) is not asked for again.
    prompts_->held.clear();
    prompts_->holding = false;
  }

  void Play(const Step& step) {
    HWND window = window_->window();
    if (const auto* notify = std::get_if<Notify>(&step)) {
      SendMessageW(window, notify->message, notify->wParam, notify->lParam);
    } else if (const auto* selected = std::get_if<PortSelected>(&step)) {
      std::string port = selected->port;
      int baud = selected->baud;
      SendMessageW(window, WM_USER_PORT_SELECTED, reinterpret_cast<WPARAM>(&port), reinterpret_cast<LPARAM>(&baud));
    } else if (const auto* click = std::get_if<Click>(&step)) {
      const int id = ControlId(click->button);
      HWND button = GetDlgItem(window, id);
      if (IsWindowEnabled(button))
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    } else if (const auto* press = std::get_if<Press>(&step)) {
      // A key arrives at the control that has the focus.
      const int id = ControlId(press->focused);
      MSG message{};
      message.hwnd = id ? GetDlgItem(window, id) : window;
      message.message = WM_KEYDOWN;
      bool shift = false;
      switch (press->key) {
        case Key::Enter: message.wParam = VK_RETURN; break;
        case Key::Escape: message.wParam = VK_ESCAPE; break;
        case Key::F1: message.wParam = VK_F1; break;
        case Key::AltF4:
          message.message = WM_SYSKEYDOWN;
          message.wParam = VK_F4;
          message.lParam = 1 << 29;  // Alt held
          break;
        case Key::Menu: message.wParam = VK_APPS; break;
        case Key::ShiftF10:
          message.message = WM_SYSKEYDOWN;
          message.wParam = VK_F10;
          shift = true;
          break;
      }
      BYTE keys[256] = {};
      GetKeyboardState(keys);
      keys[VK_SHIFT] = shift ? 0x80 : 0;
      SetKeyboardState(keys);
      EXPECT_TRUE(window_->PreTranslate(&message));
      keys[VK_SHIFT] = 0;
      SetKeyboardState(keys);
    } else if (std::holds_alternative<LoaderSwitch>(step)) {
      engine_->loaderSwitchSent = true;
    } else if (const auto* refused = std::get_if<FirmwareRefused>(&step)) {
      auto* note = new HistoryNote;  // the window owns it, as a posted one
      note->kind = HistoryNote::Firmware;
      note->firmware.note = refused->note;
      SendMessageW(window, WM_APP_HISTORY_NOTE, 0, reinterpret_cast<LPARAM>(note));
    }
  }

  Observed Observe() override {
    HWND window = window_->window();
    Observed seen;
    seen.status = Text(GetDlgItem(window, IDC_STATUS));
    for (int id : kControlOrder)
      if (IsWindowEnabled(GetDlgItem(window, id))) seen.enabled.push_back(id);
    seen.title = Text(window);
    seen.boxes = prompts_->boxes;
    seen.exitAsks = window_->ExitNeedsQuestion();
    seen.starts = engine_->starts;
    seen.closes = engine_->closes;
    seen.menus = prompts_->menus;
    seen.closedBoxes = prompts_->closedBoxes;
    seen.stackedBoxes = prompts_->stackedBoxes;
    return seen;
  }

 private:
  platform::MemorySettings settings_;
  std::unique_ptr<FakeEngine> engine_;
  std::unique_ptr<RecordingPrompts> prompts_;
  // Declared last and so destroyed first, while the engine and prompts still exist.
  std::unique_ptr<MainWindow> window_;
};

TEST(WindowRules, TheWindowsWindowFollowsTheSharedTable) {
  Win32WindowDriver driver;
  RunWindowRuleTable(driver);
}


// A fresh window on its own, as the program makes it.
class Win32WindowTest : public ::testing::Test {
 protected:
  void Make(int developmentMode = 0) {
    PrepareControls();
    window.reset();
    if (developmentMode) settings.SetInt("DEVELOPMENT", "DEV", developmentMode);
    window = std::make_unique<MainWindow>(GetModuleHandleW(nullptr), settings);
    ASSERT_NE(window->window(), nullptr);
    window->AttachEngine(&engine);
    window->SetPrompts(prompts);
  }
  HWND Item(int id) const { return GetDlgItem(window->window(), id); }
  bool Shown(int id) const { return (GetWindowLongW(Item(id), GWL_STYLE) & WS_VISIBLE) != 0; }

  platform::MemorySettings settings;
  FakeEngine engine;
  RecordingPrompts prompts;
  std::unique_ptr<MainWindow> window;
};

// How each control reaches a screen reader, as a table: what wine's accessibility layer cannot
// show (the annotation service's names, the live region) is held here; what it shows (names from
// window texts) is read through it below.
TEST_F(Win32WindowTest, EveryShownControlIsNamedForScreenReaders) {
  for (int developmentMode : {0, 1}) {
    SCOPED_TRACE(developmentMode);
    Make(developmentMode);
    const std::vector<AccessiblePlan> plans = AccessiblePlans();
    auto planOf = [&plans](int id) -> const AccessiblePlan* {
      for (const AccessiblePlan& plan : plans)
        if (plan.id == id) return &plan;
      return nullptr;
    };
    for (HWND child = GetWindow(window->window(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      const int id = GetDlgCtrlID(child);
      SCOPED_TRACE(id);
      if (!(GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE)) continue;  // reported invisible by Windows
      const AccessiblePlan* plan = planOf(id);
      ASSERT_NE(plan, nullptr) << "a shown control without a plan";
      const ui::AccessibleName* entry = ui::AccessibleNameOf(id);
      if (plan->decorative || plan->nameBy == NameBy::OwnText) continue;
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(std::string(entry->name).find('_'), std::string::npos);  // no resource name ("START_")
      if (plan->nameBy == NameBy::WindowText) {
        EXPECT_EQ(Text(child), "&" + std::string(entry->name));
      }
    }
    EXPECT_TRUE(planOf(IDC_STATUS)->live);
    EXPECT_TRUE(planOf(IDC_FOOTER)->decorative);
    EXPECT_EQ(Shown(IDC_PORT_SETUP), developmentMode == 1);
    for (int hidden : {IDC_PORT_SETUP_HIDDEN, IDC_FORCE_BOOT, IDC_FORCE_BT_WIFI, IDC_FORCE_STACK,
                       IDC_NO_VERSION_QUESTION, IDC_START_HIDDEN, IDC_OPEN_HIDDEN, IDC_EXIT_HIDDEN})
      EXPECT_FALSE(Shown(hidden)) << hidden;
  }
  // The names the system's accessibility layer reads from the window texts (wine's too).
  Make();
  const std::string described = DescribeAccessible(window->window());
  for (const char* line : {"accessible 1011: client 'Start'", "accessible 1012: client 'Open'",
                           "accessible 1013: client 'Exit'", "accessible 1023: client 'Menu'"})
    EXPECT_NE(described.find(line), std::string::npos) << line << "\n" << described;
}

// The bar shows whole percents of the engine's range: what the user sees is what a screen reader
// reads (3 of 33 segments is 9 %, not 3).
TEST_F(Win32WindowTest, TheBarsPositionIsThePercentShown) {
  Make();
  struct Case {
    WPARAM range;
    LPARAM part;
    LPARAM position;
    int percent;
  };
  for (const Case& c : {Case{33, UPGRADE_PART, 3, 9}, Case{33, UPGRADE_PART, 33, 100},
                        Case{5, CHECK_COM_PORT_PART, 15, 51}, Case{40000, UPGRADE_PART, 39999, 99},
                        Case{40, UPGRADE_PART, 0, 0}, Case{40, UPGRADE_PART, 41, 100}}) {
    SCOPED_TRACE(std::to_string(c.position) + " of " + std::to_string(c.range));
    SendMessageW(window->window(), WM_USER_PROG_SETUP, c.range, c.part);
    SendMessageW(window->window(), WM_USER_PROG_PROC, 0, c.position);
    EXPECT_EQ(SendMessageW(Item(IDC_PROGRESS), PBM_GETPOS, 0, 0), c.percent);
    EXPECT_EQ(SendMessageW(Item(IDC_PROGRESS), PBM_GETRANGE, FALSE, 0), 100);
    EXPECT_EQ(SendMessageW(Item(IDC_PROGRESS), PBM_GETRANGE, TRUE, 0), 0);
  }
}

// The status line's text goes straight onto the artwork: no box behind it, whatever it says.
TEST_F(Win32WindowTest, TheStatusLineHasNoBoxBehindIt) {
  Make();
  HDC dc = GetDC(window->window());
  SetBkMode(dc, OPAQUE);
  const auto brush = SendMessageW(window->window(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                  reinterpret_cast<LPARAM>(Item(IDC_STATUS)));
  EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
  EXPECT_EQ(GetTextColor(dc), RGB(0xE6, 0xE6, 0xE6));
  EXPECT_EQ(brush, reinterpret_cast<LRESULT>(GetStockObject(HOLLOW_BRUSH)));
  ReleaseDC(window->window(), dc);
}

// The menu's entries, the same as the Qt window's.
TEST_F(Win32WindowTest, TheMenuButtonOpensTheWindowsMenu) {
  Make();
  SendMessageW(window->window(), WM_COMMAND, MAKEWPARAM(IDC_MENU, BN_CLICKED), reinterpret_cast<LPARAM>(Item(IDC_MENU)));
  EXPECT_EQ(prompts.menus, 1);
  EXPECT_EQ(prompts.menuTexts, (std::vector<std::string>{"About CorvaDock+ / Meridox Upgrader", "History...",
                                                         "Copy log", "Open log folder"}));
  // A right-click on the window opens it too.
  SendMessageW(window->window(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window->window()), MAKELPARAM(100, 100));
  EXPECT_EQ(prompts.menus, 2);
}

// The system's box, closed by the window from a message its own loop dispatched: it returns at
// once, unanswered.
// Each run of the window leaves its row with the run's true end: a module written last gives the
// controls back before its success message, and the row still holds the message; a box of the
// engine's own before an end without a message; a dock already up to date; the window closed
// while the dock is being written.
TEST_F(Win32WindowTest, EachRunsRowHoldsItsTrueEnd) {
  test::TempDir dir;
  const std::string database = dir / "history.sqlite3";
  ui::HistoryOptions options;
  options.frontEnd = "window";
  options.database = database;
  ui::HistoryRecorder recorder(options, [](const std::string&) {});
  DockReport meridox;
  meridox.port = "COM7";
  meridox.model = "MERIDOX";
  meridox.softwareVersion = "1.0.27";
  meridox.loaderSwitch = true;
  meridox.plan = {{RM5200_ROM_TYPE, PlanAction::Write, "2.0.9", "2.0.11"}, {APP_ROM_TYPE, PlanAction::UpToDate, "1.0.27", "1.0.27"}};
  DockReport upToDate = meridox;
  upToDate.loaderSwitch = false;
  upToDate.plan = {{RM5200_ROM_TYPE, PlanAction::UpToDate, "2.0.11", "2.0.11"}, {APP_ROM_TYPE, PlanAction::UpToDate, "1.0.27", "1.0.27"}};
  struct Case {
    const char* name;
    DockReport report;
    std::string notice;                                // a box of the engine's own
    std::vector<std::pair<UINT, LPARAM>> end;          // WM_USER_END / WM_USER_BTN_CTRL(BTN_ENABLE), in order
    bool closed;                                       // the window closed in the middle (WM_USER_WORKER_EXITED)
    std::optional<int> outcome;
    std::string text;
    int exitClass;
  };
  const Case cases[] = {
      {"the module written last: the controls, then the success message", meridox, "",
       {{WM_USER_BTN_CTRL, 0}, {WM_USER_END, 149}}, false, 149, "Upgrade has been completed!", 0},
      {"the stack last: the success message, then the controls", meridox, "",
       {{WM_USER_END, 149}, {WM_USER_BTN_CTRL, 0}}, false, 149, "Upgrade has been completed!", 0},
      {"the cable lost while writing", meridox, "Cable connection lost!\n Turn off and on modem and Retry again",
       {{WM_USER_BTN_CTRL, 0}}, false, std::nullopt, "Cable connection lost!  Turn off and on modem and Retry again", 4},
      {"the same version, not written again", upToDate, "", {{WM_USER_BTN_CTRL, 0}}, false, std::nullopt,
       "nothing written: the dock already runs BT/Wi-Fi module 2.0.11, stack 1.0.27", 5},
      {"the window closed while writing", meridox, "", {}, true, std::nullopt, "stopped while writing", 4},
  };
  std::set<std::string> seen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make();
    engine.deferTurns = true;
    engine.loaderSwitchSent = c.report.loaderSwitch;
    window->SetHistory(&recorder, "", HistorySource{}, nullptr);
    window->SetFilePath(L"C:\\fw\\meridox.cbz");
    HWND hwnd = window->window();
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDC_START, BN_CLICKED), reinterpret_cast<LPARAM>(Item(IDC_START)));
    ASSERT_TRUE(window->historyRun());
    auto* note = new HistoryNote;  // the window owns it, as a posted one
    note->kind = HistoryNote::Dock;
    note->report = c.report;
    SendMessageW(hwnd, WM_APP_HISTORY_NOTE, 0, reinterpret_cast<LPARAM>(note));
    if (!c.notice.empty()) {
      EngineBox box{c.notice, "", BoxIcon::Warning};
      SendMessageW(hwnd, WM_APP_ENGINE_BOX, 0, reinterpret_cast<LPARAM>(&box));
    }
    for (auto [message, id] : c.end) SendMessageW(hwnd, message, message == WM_USER_BTN_CTRL ? BTN_ENABLE : 0, id);
    if (c.closed) {
      SendMessageW(hwnd, WM_USER_WORKER_EXITED, 0, 0);
      // The window ends the thread's loop with a quit message, which would end the next box at once.
      MSG quit;
      while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
      }
    }
    engine.RunTurns();
    EXPECT_FALSE(window->historyRun());
    recorder.Flush();
    std::string why;
    auto store = history::SqliteHistory::Open(database, &why);
    ASSERT_TRUE(store) << why;
    const std::vector<history::RunRecord> runs = store->Runs({}).value_or(std::vector<history::RunRecord>{});
    ASSERT_EQ(runs.size(), seen.size() + 1);
    // Runs a millisecond apart tie on their start: this run's row is the one not seen before.
    auto mine = std::find_if(runs.begin(), runs.end(), [&](const history::RunRecord& run) { return !seen.count(run.runId); });
    ASSERT_NE(mine, runs.end());
    seen.insert(mine->runId);
    const history::RunRecord& r = *mine;
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.outcomeText, c.text);
    EXPECT_EQ(r.exitClass, c.exitClass);
    window.reset();
  }
}

TEST(SystemPrompts, ABoxTheWindowClosesReturnsUnanswered) {
  PrepareControls();
  static bool closing = false;
  closing = false;
  const UINT_PTR timer = SetTimer(nullptr, 0, 200, [](HWND, UINT, UINT_PTR, DWORD) {
    if (closing) return;
    closing = true;
    SystemPrompts().CloseBox();
  });
  const DWORD start = GetTickCount();
  const int answer = SystemPrompts().Box(nullptr, L"Do you want to exit the program?", L"CorvaDock+ / Meridox Upgrader",
                                         MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  KillTimer(nullptr, timer);
  EXPECT_TRUE(closing);
  EXPECT_EQ(answer, IDCANCEL);
  EXPECT_LT(GetTickCount() - start, 10000u);
}

RECT InDialog(HWND dialog, HWND control) {
  RECT area;
  GetWindowRect(control, &area);
  // A RECT is passed as its two corner points. With the client area starting at screen (100, 50),
  // a control at (110, 70)-(310, 90) becomes (10, 20)-(210, 40).
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&area), 2);
  return area;
}

TEST(AboutBox, EachLineIsAsWideAsItsText) {
  // Created modeless, so the call returns with the box open for measuring, and the test has to
  // destroy it itself.
  HWND about = CreateAboutModeless(nullptr);
  ASSERT_NE(about, nullptr);
  RECT client;
  GetClientRect(about, &client);
  EXPECT_EQ(Text(GetDlgItem(about, IDC_ABOUT_OWNER)), LoadString(IDS_OWNER_NOTICE));
  for (int id : {IDC_ABOUT_HEADING, IDC_ABOUT_OWNER}) {
    SCOPED_TRACE(id);
    HWND line = GetDlgItem(about, id);
    const RECT area = InDialog(about, line);
    EXPECT_GE(area.right - area.left, TextWidth(line));  // nothing clipped
    EXPECT_LE(area.right, client.right);                    // inside the box
  }
  // OK keeps its corner: right of the lines' start, inside the box, as far from the right edge
  // as the icon from the left.
  const RECT ok = InDialog(about, GetDlgItem(about, IDOK));
  EXPECT_LE(ok.right, client.right);
  EXPECT_GT(ok.left, InDialog(about, GetDlgItem(about, IDC_ABOUT_OWNER)).left);
  DestroyWindow(about);
}

}  // namespace
}  // namespace corva::win
