// What each engine notification does in the main window: progress, status line, the control
// set, message boxes, questions, the title and the end of the program.
#include "ui_win32/main_window.h"

#include <algorithm>
#include <utility>

#include "platform/win32/wide.h"
#include "strings/string_table.h"
#include "ui_common/port_hints.h"
#include "ui_common/progress_figures.h"
#include "ui_win32/dialogs.h"

namespace corva::win {

using platform::win32::Widen;

namespace {
std::wstring AppTitle() {
  const char* title = LoadString(IDS_APP_TITLE);
  return title ? Widen(title) : std::wstring();
}

UINT IconFlag(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::Information: return MB_ICONINFORMATION;
    case BoxIcon::Warning: return MB_ICONWARNING;
    case BoxIcon::Question: return MB_ICONQUESTION;
    case BoxIcon::Error: default: return MB_ICONERROR;
  }
}
}  // namespace

bool MainWindow::OnEngineMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) {
  switch (message) {
    case WM_USER_WORKER_READY:
      engineReady_ = true;
      return true;
    case WM_USER_END:
    case WM_USER_PROG_SETUP:
    case WM_USER_BTN_CTRL:
    case WM_USER_STATIC_LOG_CTRL: {
      // A firmware file refused for what it is: its name and the reason under the message, once.
      std::string detail;
      if ((message == WM_USER_END || message == WM_USER_BTN_CTRL) && lParam != 0) detail = std::exchange(firmwareNote_, {});
      // A dock that an earlier run left in its loader answers no probe: "CorvaDock not found" says so.
      std::string addendum;
      if ((message == WM_USER_END || message == WM_USER_BTN_CTRL) && interruptedRun_ &&
          ui::MayBeLeftInLoader(static_cast<int>(lParam))) {
        addendum = interruptedRun_->Hint(500);  // it has had the run; the window waits a moment at most
      }
      ui::Reaction reaction = ui::OnNotification(state_, message, wParam, lParam, addendum.c_str(), detail);
      Apply(std::move(reaction.state));
      if (message == WM_USER_PROG_SETUP) SetUpProgress(wParam, lParam);
      // An exit question asked earlier no longer stands as it was: closed before the run's own
      // box, or asked again.
      ReviewExitQuestion();
      if (reaction.box) ShowRunBox(*reaction.box);
      return true;
    }
    case WM_USER_PROG_PROC:
      // The bar shows whole percents of the engine's range, so that a screen reader reads the
      // percent the user sees.
      SendDlgItemMessageW(window_, IDC_PROGRESS, PBM_SETPOS,
                          static_cast<WPARAM>(PercentShown(lParam, progressMinimum_, progressMaximum_)), 0);
      return true;
    case WM_USER_WORKER_EXITED:
      if (engine_) engine_->Join();
      engine_ = nullptr;
      PostQuitMessage(0);
      return true;
    case WM_USER_PORT_SELECTED: {
      Apply(ui::OnPortSelected(state_, *reinterpret_cast<const std::string*>(wParam),
                               *reinterpret_cast<const int*>(lParam)));
      *result = 0;
      return true;
    }
    case WM_USER_CONFIRM: {
      if (IsDlgButtonChecked(window_, IDC_NO_VERSION_QUESTION) == BST_CHECKED) {
        *result = IDYES;
        return true;
      }
      const std::string question = wParam != 0 ? *reinterpret_cast<const std::string*>(wParam)
                                               : MessageText(static_cast<int>(lParam));
      *result = ShowRuleBox(ui::Box{question, BoxIcon::Question, true, false}) == IDYES ? IDYES : IDNO;
      return true;
    }
    case WM_APP_PORT_SETUP: {
      auto* choice = reinterpret_cast<PortChoice*>(lParam);
      const std::optional<PortChoice> chosen =
          RunPortSetup(window_, engine_ ? engine_->SerialPorts() : std::vector<std::string>{}, PortChoice{});
      if (chosen) *choice = *chosen;
      *result = chosen ? 1 : 0;
      return true;
    }
    case WM_APP_ENGINE_BOX: {
      // wParam 1: posted, and this window owns the box.
      std::unique_ptr<EngineBox> owned(wParam == 1 ? reinterpret_cast<EngineBox*>(lParam) : nullptr);
      const EngineBox& box = *reinterpret_cast<const EngineBox*>(lParam);
      if (historyRun_ && !box.text.empty()) historyNotice_ = OneLine(box.text);
      const std::wstring title = box.title.empty() ? AppTitle() : Widen(box.title);
      prompts_->Box(window_, Widen(box.text), title, MB_OK | MB_TOPMOST | IconFlag(box.icon));
      return true;
    }
    default:
      return false;
  }
}

void MainWindow::SetUpProgress(WPARAM range, LPARAM part) {
  progressMinimum_ = 0;
  if (part == CHECK_COM_PORT_PART) {
    // The port search: six steps a port, the range kept to 16 bits.
    progressMaximum_ = static_cast<uint16_t>(6 * range - 1);
  } else {
    // The 16-bit form up to 32767 steps, the 32-bit form above: the same range either way here.
    progressMaximum_ = static_cast<int64_t>(std::min<WPARAM>(range, 0x7FFFFFFF));
  }
  HWND bar = GetDlgItem(window_, IDC_PROGRESS);
  SendMessageW(bar, PBM_SETRANGE32, 0, 100);
  SendMessageW(bar, PBM_SETSTEP, 1, 0);
  SendMessageW(bar, PBM_SETPOS, 0, 0);
}

void MainWindow::Apply(ui::WindowState next) {
  // Texts are compared with state_ so that unchanged ones are not set again; state_ must therefore
  // be replaced last.
  if (next.status != state_.status) SetStatus(Widen(next.status));
  // Exactly these seven; Exit is never disabled. Start may be enabled on its own.
  for (int id : {IDC_PORT_SETUP, IDC_OPEN, IDC_FILE_PATH, IDC_FORCE_BOOT, IDC_FORCE_BT_WIFI, IDC_FORCE_STACK})
    EnableWindow(GetDlgItem(window_, id), next.controlsEnabled ? TRUE : FALSE);
  EnableWindow(GetDlgItem(window_, IDC_START), next.startEnabled ? TRUE : FALSE);
  if (next.title != state_.title) SetTitle(Widen(next.title));
  state_ = std::move(next);
}

void MainWindow::ShowRunBox(const ui::Box& box) {
  if (exitQuestionOpen_ && exitQuestionClosed_) {
    heldBoxes_.push_back(box);
    return;
  }
  ShowRuleBox(box);
}

int MainWindow::ShowRuleBox(const ui::Box& box) {
  UINT flags = MB_TOPMOST | IconFlag(box.icon);
  flags |= box.yesNo ? MB_YESNO : MB_OK;
  // No is the second button of a Yes/No box; defaultNo has no effect without yesNo.
  flags |= box.yesNo && box.defaultNo ? MB_DEFBUTTON2 : MB_DEFBUTTON1;
  return prompts_->Box(window_, Widen(box.text), AppTitle(), flags);
}

}  // namespace corva::win
