// The rules both windows follow, whatever draws them: what each engine notification and each
// user action does to the status line, the control set, the title and the boxes, when Start goes
// ahead, which keys press which buttons, and when Exit asks first. A window keeps a WindowState,
// passes it through these functions and shows the result with its own toolkit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "engine/front_end.h"
#include "engine/messages.h"
#include "strings/string_table.h"

namespace corva::ui {

// What the window shows and remembers between notifications.
struct WindowState {
  std::string status;              // the status line (1010)
  bool controlsEnabled = true;     // the control set: Port Setup, Start, Open, the path, the check boxes
  bool startEnabled = true;        // Start, which WM_USER_PORT_SELECTED enables on its own
  std::string title;               // the window title
  std::string idleTitle;           // the title the window started with
  std::string titlePort;           // port and speed of the last WM_USER_PORT_SELECTED
  int titleBaud = 0;
  bool upgradeInProgress = false;  // from WM_USER_PROG_SETUP with UPGRADE_PART to the run's end
  bool runActive = false;          // from Start until the engine gives the controls back
  bool portInUse = false;          // the run got past its firmware and went for the port

  bool operator==(const WindowState&) const = default;
};

// A message box the window shows.
struct Box {
  std::string text;
  BoxIcon icon = BoxIcon::Error;
  bool yesNo = false;
  bool defaultNo = false;  // only for a question: No is the button Enter presses

  bool operator==(const Box&) const = default;
};

// The window after a notification or an action, and the box it shows (if any).
struct Reaction {
  WindowState state;
  std::optional<Box> box;
};

// The status line's blank text: 58 blanks cover the longest status text.
inline std::string BlankStatus() { return std::string(58, ' '); }

// The title at start-up: the application's (or the development title) with the version.
inline WindowState InitialWindowState(bool developmentMode) {
  WindowState state;
  const char* app = LoadString(IDS_APP_TITLE);
  state.idleTitle = std::string(developmentMode ? "DEVELPEMENT mode enable - v" : (app ? app : "")) + " (v" +
                    kProductVersion + ")";
  state.title = state.idleTitle;
  return state;
}

// The box of an outcome's string id: information for the success messages, error otherwise.
// `addendum` (may be null) follows a failure's text after a blank line: what the user can do
// about a cause the window learnt from the engine's log.
// `detail` (may be empty): the line that names the firmware file and why the run refused it, on
// its own line under the message.
inline Box StringBox(int stringId, const char* addendum = nullptr, const std::string& detail = {}) {
  const bool success = IsSuccessMessage(stringId);
  Box box{MessageText(stringId), success ? BoxIcon::Information : BoxIcon::Error};
  if (!success && !detail.empty()) box.text += "\n" + detail;
  if (!success && addendum && *addendum) box.text += std::string("\n\n") + addendum;
  return box;
}

// The exit question: Yes and No, No the default, so that an Enter in haste keeps the window.
inline Box ExitQuestion() { return Box{MessageText(IDS_EXIT_QUESTION), BoxIcon::Question, true, true}; }

// The same question once the dock has been told to switch into its loader: what leaving now
// means for the dock follows the question.
inline Box LoaderExitQuestion() {
  Box box = ExitQuestion();
  box.text +=
      "\n\nThe CorvaDock is in the middle of its upgrade. If you exit now, it stays in its loader "
      "and needs the upgrade run again: start the program, choose the same file and press START.";
  return box;
}

// The end of a run: the engine clears a port fixed for it, so the title no longer names one.
inline void EndRun(WindowState& state) {
  state.upgradeInProgress = false;
  state.runActive = false;
  if (state.portInUse && !state.titlePort.empty()) {
    state.titlePort.clear();
    state.titleBaud = 0;
    state.title = state.idleTitle;
  }
  state.portInUse = false;
}

inline void EnableControls(WindowState& state, bool enable) {
  state.controlsEnabled = enable;
  state.startEnabled = enable;
}

// A posted engine notification. `addendum` as for StringBox. Notifications that change none of
// this (WM_USER_PROG_PROC, WM_USER_WORKER_READY ...) leave the state as it is.
inline Reaction OnNotification(WindowState state, uint32_t message, uintptr_t wParam, intptr_t lParam,
                               const char* addendum = nullptr, const std::string& detail = {}) {
  std::optional<Box> box;
  switch (message) {
    case WM_USER_END:
      EnableControls(state, true);
      state.status = MessageText(IDS_UPGRADE_COMPLETE);
      EndRun(state);
      box = StringBox(static_cast<int>(lParam), addendum, detail);
      break;
    case WM_USER_PROG_SETUP:
      if (lParam == UPGRADE_PART) state.upgradeInProgress = true;
      if (state.runActive) state.portInUse = true;
      break;
    case WM_USER_BTN_CTRL:
      if (wParam == BTN_ENABLE) {
        EnableControls(state, true);
        // A run that ended without its success message leaves no "... in progress" behind (every
        // status text of a run is one).
        if (state.runActive) state.status = BlankStatus();
        EndRun(state);
      } else {
        EnableControls(state, false);
      }
      if (lParam != 0) box = StringBox(static_cast<int>(lParam), addendum, detail);
      break;
    case WM_USER_STATIC_LOG_CTRL:
      // An id without a string leaves the line as it is.
      if (const char* text = LoadString(static_cast<int>(lParam))) state.status = text;
      break;
    default:
      break;
  }
  return {std::move(state), std::move(box)};
}

// WM_USER_PORT_SELECTED: the title names the port and speed, and Start is enabled.
inline WindowState OnPortSelected(WindowState state, const std::string& port, int baud) {
  state.titlePort = port;
  state.titleBaud = baud;
  char title[320];
  std::snprintf(title, sizeof title, "%s ( %dbps ) - v%s", port.c_str(), baud, kProductVersion);
  state.title = title;
  state.startEnabled = true;
  return state;
}

// Start (1011): with no file chosen the file dialog comes first, and Start goes ahead only when a
// file was chosen there (Cancel starts nothing: there is nothing to upgrade with).
enum class StartStep { StartNow, ChooseFileFirst, Nothing };
inline StartStep StartPressed(bool pathEmpty) { return pathEmpty ? StartStep::ChooseFileFirst : StartStep::StartNow; }
inline StartStep AfterFileDialog(bool pathEmpty) { return pathEmpty ? StartStep::Nothing : StartStep::StartNow; }

// The start action: nothing of the last run stays on the status line (its end, or an "in
// progress" it left), and the run is under way until the engine gives the controls back.
inline WindowState OnStart(WindowState state) {
  state.status = BlankStatus();
  state.runActive = true;
  state.portInUse = false;
  return state;
}

// Open (1012): the status line is blanked before the file dialog.
inline WindowState OnOpen(WindowState state) {
  state.status = BlankStatus();
  return state;
}

// Whether Exit asks first: while a download is under way (with a port fixed in Port Setup that is
// from Start, as the engine sets the download up at once), and from the dock's loader switch
// until the run ends (a dock left alone stays in its loader).
inline bool ExitAsks(const WindowState& state, bool loaderSwitchSent) {
  return state.upgradeInProgress || (state.runActive && loaderSwitchSent);
}

// The question Exit asks now, none when it closes at once: the plain one during a download that
// has not reached the dock's loader yet (a port fixed in Port Setup), the one that tells what
// leaving does to the dock from its loader switch on.
inline std::optional<Box> ExitQuestionFor(const WindowState& state, bool loaderSwitchSent) {
  if (!ExitAsks(state, loaderSwitchSent)) return std::nullopt;
  return state.runActive && loaderSwitchSent ? LoaderExitQuestion() : ExitQuestion();
}

// An exit question still open when the run moves on: kept while it still says how things stand,
// asked again when the dock has gone into its loader since, closed once the run has ended (Exit
// would no longer ask; the run's own box follows, never stacked on it).
enum class OpenQuestion { Keep, Reask, Close };
inline OpenQuestion ReviewOpenQuestion(const Box& shown, const std::optional<Box>& now) {
  if (!now) return OpenQuestion::Close;
  return *now == shown ? OpenQuestion::Keep : OpenQuestion::Reask;
}

// Keys: which button a key presses, given the focused control.
enum class Key { Enter, Escape, AltF4, F1, Menu, ShiftF10 };
enum class Control { None, Start, Open, Exit, PortSetup, Path, Menu, Other };
enum class KeyAction { Nothing, PressStart, PressOpen, PressPortSetup, Exit, About, OpenMenu };

// Enter presses the focused button, except Exit: when the engine disables Start the focus falls
// to Exit, and the next Enter must not quit in the middle of a run (Space still presses it, as any
// focused button). Esc does nothing (the window never closes on it); Alt+F4 is Exit; F1 the About box;
// the Menu key and Shift+F10 open the window's menu (History, the log), wherever the focus is.
inline KeyAction ForKey(Key key, Control focused) {
  switch (key) {
    case Key::Enter:
      switch (focused) {
        case Control::Start: return KeyAction::PressStart;
        case Control::Open: return KeyAction::PressOpen;
        case Control::PortSetup: return KeyAction::PressPortSetup;
        case Control::Menu: return KeyAction::OpenMenu;
        default: return KeyAction::Nothing;
      }
    case Key::Escape: return KeyAction::Nothing;
    case Key::AltF4: return KeyAction::Exit;
    case Key::F1: return KeyAction::About;
    case Key::Menu:
    case Key::ShiftF10: return KeyAction::OpenMenu;
  }
  return KeyAction::Nothing;
}

}  // namespace corva::ui
