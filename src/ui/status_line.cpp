#include "ui/status_line.h"

#include <QAccessible>
#include <QPainter>

namespace corva::ui {

StatusLine::StatusLine(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAutoFillBackground(false);
}

void StatusLine::SetText(const QString& text) {
  if (text == text_) return;
  const QString before = shownText();
  text_ = text;
  update();
  // A screen reader announces the new status as the line's text changing.
  if (QAccessible::isActive() && shownText() != before) {
    QAccessibleTextUpdateEvent event(this, 0, before, shownText());
    QAccessible::updateAccessibility(&event);
  }
}

QString StatusLine::DrawnText() const { return fontMetrics().elidedText(shownText(), Qt::ElideRight, width()); }

void StatusLine::paintEvent(QPaintEvent*) {
  const QString drawn = DrawnText();
  if (drawn.isEmpty()) return;
  QPainter painter(this);
  painter.setPen(QColor::fromRgb(kTextColour));
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, drawn);
}

}  // namespace corva::ui
