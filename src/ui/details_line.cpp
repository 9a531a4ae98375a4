#include "ui/details_line.h"

#include <QPainter>

namespace corva::ui {

DetailsLine::DetailsLine(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAutoFillBackground(false);
}

void DetailsLine::SetLines(const QString& first, const QString& second) {
  if (first == first_ && second == second_) return;
  first_ = first;
  second_ = second;
  QString tip = first_;
  if (!second_.isEmpty()) tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) + second_;
  setToolTip(tip);
  update();
}

void DetailsLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(QColor::fromRgb(kTextColour));
  const QFontMetrics metrics(font());
  const int lineHeight = height() / 2;
  int y = 0;
  for (const QString* line : {&first_, &second_}) {
    if (!line->isEmpty()) {
      painter.drawText(QRect(0, y, width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       metrics.elidedText(*line, Qt::ElideMiddle, width()));
    }
    y += lineHeight;
  }
}

}  // namespace corva::ui
