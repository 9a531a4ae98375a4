// The development-mode key sequence: four Ctrl keys (commands 32772 to 32775), each within
// 500 ms of the one before. A pause longer than that clears the steps seen so far.
#pragma once

#include <QKeySequence>
#include <QObject>
#include <QTimer>

namespace corva::ui {

class DevModeSequence final : public QObject {
  Q_OBJECT

 public:
  static constexpr int kFirstCommand = 32772;
  static constexpr int kIntervalMs = 500;
  // The four keys, in order: Ctrl+L, Ctrl+O, Ctrl+G, Ctrl+S ("LOGS": the sequence switches the
  // log's echo). None of them is taken by the path edit, nor is T or D.
  static const QKeySequence kKeys[4];

  explicit DevModeSequence(QObject* parent = nullptr, int intervalMs = kIntervalMs);

  // Feeds one command of the sequence; true when it completed the sequence.
  bool Command(int command);
  int StepsSeen() const { return steps_[0] + steps_[1] + steps_[2]; }
  bool TimerRunning() const { return timer_.isActive(); }

 private:
  void Clear();

  QTimer timer_;
  bool steps_[3] = {};
};

}  // namespace corva::ui
