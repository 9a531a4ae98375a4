#include "ui/dev_mode_sequence.h"

namespace corva::ui {

const QKeySequence DevModeSequence::kKeys[4] = {
    QKeySequence(Qt::CTRL | Qt::Key_L), QKeySequence(Qt::CTRL | Qt::Key_O),
    QKeySequence(Qt::CTRL | Qt::Key_G), QKeySequence(Qt::CTRL | Qt::Key_S)};

DevModeSequence::DevModeSequence(QObject* parent, int intervalMs) : QObject(parent) {
  timer_.setSingleShot(true);
  timer_.setInterval(intervalMs);
  connect(&timer_, &QTimer::timeout, this, &DevModeSequence::Clear);
}

void DevModeSequence::Clear() {
  steps_[0] = steps_[1] = steps_[2] = false;
  timer_.stop();
}

bool DevModeSequence::Command(int command) {
  switch (command - kFirstCommand) {
    case 0:
      steps_[0] = true;
      timer_.start();
      return false;
    case 1:
      if (!steps_[0]) return false;
      timer_.start();
      steps_[1] = true;
      return false;
    case 2:
      if (!steps_[0] || !steps_[1]) return false;
      timer_.start();
      steps_[2] = true;
      return false;
    case 3:
      if (!steps_[0] || !steps_[1] || !steps_[2]) return false;
      Clear();
      return true;
    default:
      return false;
  }
}

}  // namespace corva::ui
