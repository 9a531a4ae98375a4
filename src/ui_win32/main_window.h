// The main window (CCRV_PLUS_UPGRADERDlg) on Windows: a fixed 650 x 480 window on the background
// artwork with its owner-drawn bitmap buttons, where the user picks a firmware file (Open, drag
// and drop), starts the upgrade, follows progress and status, and exits. It talks to the engine
// only by the message contract (EngineLink, shared with the Qt window) and receives its notifications as messages.
//
//   main_window.cpp          creation, placements, painting, buttons, mouse and keys
//   main_window_actions.cpp  Start, Open, Exit, Port Setup, drop, logo, key sequence
//   engine_messages.cpp      what each engine notification does (progress, status, boxes)
#pragma once

#include "ui_win32/win32_api.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/run_record.h"
#include "platform/settings.h"
#include "ui_common/engine_link.h"
#include "ui_common/interrupted_run.h"
#include "ui_common/window_rules.h"
#include "ui_win32/accessibility.h"
#include "ui_win32/history_dialog.h"
#include "ui_win32/prompts.h"
#include "ui_win32/dpi.h"

namespace corva::ui {
class HistoryRecorder;
}

namespace corva::win {

using ui::EngineLink;

class MainWindow {
 public:
  static constexpr int kWidth = 650;
  static constexpr int kHeight = 480;

  MainWindow(HINSTANCE instance, platform::Settings& settings);
  ~MainWindow();

  HWND window() const { return window_; }
  // The engine thread has started; from now on requests go to it.
  void AttachEngine(EngineLink* engine) { engine_ = engine; }
  // Where boxes and the file dialog go (the system's by default).
  void SetPrompts(Prompts& prompts) { prompts_ = &prompts; }
  // Translates the accelerators and the dialog keys of a message of the thread's loop; true
  // when it was handled (Enter and Esc are swallowed, Alt+F4 runs Exit).
  bool PreTranslate(MSG* message);

  void SetFilePath(const std::wstring& path);
  bool engineReady() const { return engineReady_; }
  bool upgradeInProgress() const { return state_.upgradeInProgress; }
  // From Start until the engine gives the controls back.
  bool runActive() const { return state_.runActive; }
  // Exit would ask first (ui_common/window_rules.h).
  bool ExitNeedsQuestion() const;
  bool developmentMode() const { return developmentMode_ != 0; }
  // A plain-text account of the window: title, sizes, DPI and each control's placement and state.
  std::string Describe() const;
  // The folder of the per-run log files, for "Open log folder", and this start's log file, for
  // "Copy log" (empty: no log file).
  void SetLogFile(const std::wstring& folder, const std::string& file);
  // Where the window's own notices (a Start refused) go instead of a message box; for the probe.
  void SetNoticeSink(std::function<void(const std::wstring&)> sink) { noticeSink_ = std::move(sink); }
  // Refuses or allows the end of the session (WM_QUERYENDSESSION) by the run's state; true
  // when the session may end.
  bool QueryEndSession();
  // The reason the window last gave Windows for blocking the session's end (empty: none), and
  // whether Windows took it.
  const std::wstring& shutdownBlockReason() const { return shutdownBlockReason_; }
  bool shutdownBlockRegistered() const { return shutdownBlocked_; }

  // The run history (history_run.cpp): every run writes its row through `recorder` (null: no
  // history), with `logPath` as its log file; the History dialog reads `source`. `warningSink`
  // also gets the told-once warning when the history cannot be kept (the log window and file).
  void SetHistory(ui::HistoryRecorder* recorder, const std::string& logPath, HistorySource source,
                  std::function<void(const std::string&)> warningSink);
  const HistorySource& historySource() const { return historySource_; }
  // The row of the run under way (none between runs).
  const std::optional<history::RunRecord>& historyRun() const { return historyRun_; }

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void Initialise();
  void LoadBitmaps();
  void FreeBitmaps();
  void LoadIcons();
  // Places the controls, sets the font and sizes the window for dpi_ (dpi.h); at `suggested`'s
  // top-left corner when given (WM_DPICHANGED), else where the window is.
  void Layout(const RECT* suggested);
  void OnDpiChanged(int dpi, const RECT* suggested);
  // The run's guards (run_guards.cpp): the one-download mutex and the session-end block.
  bool AcquireRunMutex();
  void ReleaseRunMutex();
  void AfterEngineMessage(UINT message, WPARAM wParam);
  void UpdateShutdownBlock();
  void OpenLogFolder();
  // The window's menu (window_menu.cpp): at `at` (screen pixels), or under the menu button.
  void OpenWindowMenu(std::optional<POINT> at);
  void RunMenuCommand(int command);
  void CopyLog();
  void Paint();
  void DrawButton(const DRAWITEMSTRUCT& item);
  void SetTitle(const std::wstring& title);
  void SetStatus(const std::wstring& text);
  RECT LogoArea() const;

  // Actions (main_window_actions.cpp).
  void OnCommand(int id);
  void Start();
  void StartAction();
  bool Open();
  void Exit();
  // A key the shared rules give a meaning (Enter, Esc, Alt+F4, F1); true when it was one.
  bool RunKey(const MSG& message);
  void PortSetup();
  void DropFiles(HDROP drop);
  void RunAboutBox();
  void OnLogoButton(bool down, POINT at);
  void RunSequenceCommand(int command);
  std::wstring MakerPage() const;
  void PostToEngine(uint32_t message, uintptr_t wParam, intptr_t lParam);

  // The run's history row (history_run.cpp).
  void BeginHistoryRun(const std::wstring& firmwarePath);
  void OnHistoryNote(const HistoryNote& note);
  void OnHistoryPortSelected(const std::string& port);
  // The row is completed with the run's last message once the engine has posted all it had to
  // say (a module's success message follows the controls it gives back); a run the window
  // closed on at once, as stopped.
  void EndHistoryRunAfterEngineTurn();
  void EndHistoryRun(bool stopped);
  void OnHistoryWarning(const std::string& text);
  void ShowHistory();

  // Engine notifications (engine_messages.cpp).
  bool OnEngineMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result);
  void Apply(ui::WindowState next);
  int ShowRuleBox(const ui::Box& box);
  // A box the run's turn brought while the exit question it closed was still unwinding: shown
  // once the question has gone, never on top of it.
  void ShowRunBox(const ui::Box& box);
  // The exit question still open, looked at again after a notification (ui_common/window_rules.h).
  void ReviewExitQuestion();
  void SetUpProgress(WPARAM range, LPARAM part);

  HINSTANCE instance_;
  platform::Settings& settings_;
  HWND window_ = nullptr;
  EngineLink* engine_ = nullptr;
  HACCEL accelerators_ = nullptr;
  HICON icon_ = nullptr;
  HICON smallIcon_ = nullptr;
  HBITMAP background_ = nullptr;
  std::map<int, HBITMAP[4]> buttonBitmaps_;  // U, D, F, X
  int dpi_ = kDesignDpi;                     // the window's DPI
  int creationDpi_ = kDesignDpi;             // the DPI the template was laid out at
  int artScale_ = 100;                       // the artwork set loaded (dpi.h)
  HFONT templateFont_ = nullptr;             // the dialog's own font, at creationDpi_
  HFONT font_ = nullptr;                     // the controls' font at dpi_ (null: the template's)
  std::map<int, PixelRect> designRects_;     // template-placed controls, in design pixels
  std::wstring logFolder_;
  std::function<void(const std::wstring&)> noticeSink_;
  HANDLE runMutex_ = nullptr;                // held from Start until the run ends (single_run.h)
  bool shutdownBlocked_ = false;             // a shutdown block reason is registered
  std::wstring shutdownBlockReason_;
  HBRUSH hollow_ = nullptr;

  ui::WindowState state_;         // status, controls, title, the run's flags
  Prompts* prompts_ = &SystemPrompts();
  int developmentMode_ = 0;
  bool sequenceSteps_[3] = {};
  bool engineReady_ = false;
  bool closing_ = false;          // WM_CLOSE has been posted to the worker
  bool exitQuestionOpen_ = false;
  ui::Box exitQuestion_;                    // what the open question says
  bool exitQuestionClosed_ = false;         // the window closed it: its answer does not count
  std::optional<ui::Box> exitQuestionNext_; // asked in its place once it has gone
  std::vector<ui::Box> heldBoxes_;          // the run's boxes waiting for it to go
  int64_t progressMinimum_ = 0;             // the engine's range of the bar, which shows percents
  int64_t progressMaximum_ = 100;
  std::unique_ptr<Accessibility> accessibility_;
  std::string logFile_;
  bool logoPressed_ = false;
  std::string portName_;          // last choice of this window's port setup
  int baudRate_ = 0;

  ui::HistoryRecorder* history_ = nullptr;
  std::string historyLogPath_;
  HistorySource historySource_;
  std::function<void(const std::string&)> historyWarningSink_;
  std::optional<history::RunRecord> historyRun_;  // the run under way
  std::unique_ptr<ui::InterruptedRunLookup> interruptedRun_;  // an earlier run's dock left in its loader
  DockReport historyReport_;                       // what the dock told this run
  bool historyReported_ = false;
  int historyMessage_ = 0;      // the last message this run showed (WM_USER_END, WM_USER_BTN_CTRL)
  std::string historyNotice_;  // the engine's last box of this run, kept when it ends without a message
  std::string firmwareNote_;  // the line a refusal of this Start's firmware adds under its message
  std::string historyWarning_;                     // shown on the status line when the run ends
};

}  // namespace corva::win
