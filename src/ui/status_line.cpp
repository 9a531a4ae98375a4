#include "ui/status_line.h"

#include <QPainter>

namespace corva::ui {

StatusLine::StatusLine(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAutoFillBackground(false);
}

void StatusLine::SetText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  update();
}

void StatusLine::paintEvent(QPaintEvent*) {
  if (text_.isEmpty()) return;
  QPainter painter(this);
  const QFontMetrics metrics(font());
  const QRect cells(0, 0, metrics.horizontalAdvance(text_), metrics.height());
  painter.fillRect(cells, QColor::fromRgb(kCellColour));
  painter.setPen(QColor::fromRgb(kTextColour));
  painter.drawText(cells, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_);
}

}  // namespace corva::ui
