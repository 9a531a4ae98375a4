// The shared table of window rules, played through the Windows window under wine: notifications
// and clicks as the dialog procedure receives them, keys through the window's own message filter,
// boxes and the file dialog through recording prompts. And the About box: each line as wide as
// its text.
#include "ui_win32/win32_api.h"

#include <gtest/gtest.h>

#include <memory>
#include <variant>

#include "platform/settings.h"
#include "platform/win32/wide.h"
#include "ui_common/window_rule_table.h"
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

  int starts = 0;
  int closes = 0;
  bool loaderSwitchSent = false;
};

// Records every box (answered No, or OK) and answers the file dialog as scripted.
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
    return box.yesNo ? IDNO : IDOK;
  }
  std::optional<std::wstring> ChooseFile(HWND, const std::wstring&) override { return fileAnswer; }

  std::vector<ui::Box> boxes;
  std::optional<std::wstring> fileAnswer;
};

int ControlId(Control control) {
  switch (control) {
    case Control::Start: return IDC_START;
    case Control::Open: return IDC_OPEN;
    case Control::Exit: return IDC_EXIT;
    case Control::PortSetup: return IDC_PORT_SETUP;
    case Control::Path: return IDC_FILE_PATH;
    default: return 0;
  }
}

std::string Text(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return Narrow(text);
}

// What the program prepares before its window: the common controls and the rich edit class.
void PrepareControls() {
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
    if (dialogChooses) prompts_->fileAnswer = L"C:\\fw\\chosen.cbz";
    window_ = std::make_unique<MainWindow>(GetModuleHandleW(nullptr), settings_);
    ASSERT_NE(window_->window(), nullptr);
    window_->AttachEngine(engine_.get());
    window_->SetPrompts(*prompts_);
    if (fileChosen) window_->SetFilePath(L"C:\\fw\\meridox.cbz");
  }

  void Do(const Step& step) override {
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
      switch (press->key) {
        case Key::Enter: message.wParam = VK_RETURN; break;
        case Key::Escape: message.wParam = VK_ESCAPE; break;
        case Key::F1: message.wParam = VK_F1; break;
        case Key::AltF4:
          message.message = WM_SYSKEYDOWN;
          message.wParam = VK_F4;
          message.lParam = 1 << 29;  // Alt held
          break;
      }
      EXPECT_TRUE(window_->PreTranslate(&message));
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
    return seen;
  }

 private:
  platform::MemorySettings settings_;
  std::unique_ptr<FakeEngine> engine_;
  std::unique_ptr<RecordingPrompts> prompts_;
  std::unique_ptr<MainWindow> window_;
};

TEST(WindowRules, TheWindowsWindowFollowsTheSharedTable) {
  Win32WindowDriver driver;
  RunWindowRuleTable(driver);
}


RECT InDialog(HWND dialog, HWND control) {
  RECT area;
  GetWindowRect(control, &area);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&area), 2);
  return area;
}

TEST(AboutBox, EachLineIsAsWideAsItsText) {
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
