// Screenshots of the window for docs/: the window as drawn, with any message box shown over it.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace corva::ui::test {

inline QPixmap GrabWithBoxes(QWidget& window) {
  QPixmap shot = window.grab();
  QPainter painter(&shot);
  for (QWidget* top : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(top);
    if (!box || !box->isVisible()) continue;
    const QPixmap boxShot = box->grab();
    const QPoint at = box->geometry().topLeft() - window.geometry().topLeft();
    painter.fillRect(QRect(at + QPoint(3, 3), boxShot.size() / boxShot.devicePixelRatio()), QColor(0, 0, 0, 90));
    painter.drawPixmap(at, boxShot);
    painter.setPen(QColor(0x3a, 0x4d, 0x61));
    painter.drawRect(QRect(at, boxShot.size() / boxShot.devicePixelRatio()).adjusted(0, 0, -1, -1));
  }
  return shot;
}

}  // namespace corva::ui::test
