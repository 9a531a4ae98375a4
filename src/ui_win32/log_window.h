// CATLog's window: the engine's log lines, time-stamped, prefixed and coloured, in a rich edit.
// Created hidden at (0, 200), 400 x 700, and never shown by a command of the program. Its
// context menu offers Clean and Exit; Exit and Esc tell the engine (WM_USER_LOG_WINDOW 8001),
// which ignores it. Lines arrive on the engine thread and are shown on the window's thread.
#pragma once

#include "ui_win32/win32_api.h"

#include <functional>
#include <mutex>
#include <vector>

#include "engine/log.h"

namespace corva::win {

class LogWindow {
 public:
  LogWindow(HINSTANCE instance, HWND owner);
  ~LogWindow();

  // Any thread: queues the line; the window's thread shows queued lines in batches.
  void Enqueue(const LogLine& line);
  // Called for the Exit command and the Esc key.
  void SetExitHandler(std::function<void()> handler) { onExit_ = std::move(handler); }
  HWND window() const { return window_; }

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Flush();
  void Append(const LogLine& line);

  HWND window_ = nullptr;
  HWND view_ = nullptr;
  std::function<void()> onExit_;
  std::mutex mutex_;
  std::vector<LogLine> queued_;
  bool flushQueued_ = false;
};

}  // namespace corva::win
