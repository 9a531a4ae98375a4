// CATLog's window: the engine's log lines, each with its time stamp, prefix and colour. Created
// hidden at (0, 200), 400 x 700, and never shown by a command of the program. Its context menu
// offers Clean and Exit; Exit and Esc tell the engine (WM_USER_LOG_WINDOW 8001), which ignores it.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include <QWidget>

#include "engine/log.h"

class QPlainTextEdit;

namespace corva::ui {

class LogWindow final : public QWidget {
  Q_OBJECT

 public:
  explicit LogWindow(QWidget* parent = nullptr);

  // Any thread: queues the line; the GUI thread shows queued lines in batches.
  void Enqueue(const LogLine& line);
  // GUI thread: shows every queued line now.
  void Flush();

  // Called for the Exit command and the Esc key.
  void SetExitHandler(std::function<void()> handler) { onExit_ = std::move(handler); }
  void Clean();
  QString Text() const;
  QPlainTextEdit* view() const { return view_; }

  // 0x00BBGGRR to a colour.
  static QColor ToColour(Colour colour);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QPlainTextEdit* view_;
  std::function<void()> onExit_;
  std::mutex mutex_;
  std::vector<LogLine> queued_;
  bool flushQueued_ = false;
};

}  // namespace corva::ui
