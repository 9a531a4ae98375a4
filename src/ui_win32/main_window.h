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

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "ui_common/engine_link.h"
#include "ui_common/window_rules.h"
#include "ui_win32/prompts.h"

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
  // Exit would ask first (ui_common/window_rules.h).
  bool ExitNeedsQuestion() const;
  bool developmentMode() const { return developmentMode_ != 0; }
  // A plain-text account of the window: title, sizes and each control's placement and state.
  std::string Describe() const;

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void Initialise();
  void LoadBitmaps();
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

  // Engine notifications (engine_messages.cpp).
  bool OnEngineMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result);
  void Apply(ui::WindowState next);
  int ShowRuleBox(const ui::Box& box);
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
  HBRUSH hollow_ = nullptr;

  ui::WindowState state_;         // status, controls, title, the run's flags
  Prompts* prompts_ = &SystemPrompts();
  int developmentMode_ = 0;
  bool sequenceSteps_[3] = {};
  bool engineReady_ = false;
  bool closing_ = false;          // WM_CLOSE has been posted to the worker
  bool exitQuestionOpen_ = false;
  bool logoPressed_ = false;
  std::string portName_;          // last choice of this window's port setup
  int baudRate_ = 0;
};

}  // namespace corva::win
