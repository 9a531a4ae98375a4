#include "ui/details_line.h"

#include <QAccessible>
#include <QPainter>
#include <QTextDocument>

namespace corva::ui {

namespace {
constexpr int kMargin = 4;
}  // namespace

DetailsLine::DetailsLine(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAutoFillBackground(false);
}

QString DetailsLine::shownText() const {
  if (second_.isEmpty()) return first_;
  return first_.isEmpty() ? second_ : first_ + QChar('\n') + second_;
}

void DetailsLine::SetLines(const QString& first, const QString& second) {
  if (first == first_ && second == second_) return;
  const QString before = shownText();
  first_ = first;
  second_ = second;
  if (QAccessible::isActive()) {
    QAccessibleTextUpdateEvent event(this, 0, before, shownText());
    QAccessible::updateAccessibility(&event);
  }
  QString tip = shownText();
  // The dock's own texts are in it: one that looks like markup is shown as the text it is.
  if (Qt::mightBeRichText(tip)) {
    tip = QStringLiteral("<qt>") + tip.toHtmlEscaped().replace(QChar('\n'), QStringLiteral("<br>")) +
          QStringLiteral("</qt>");
  }
  setToolTip(tip);
  update();
}

QStringList DetailsLine::Rows() const {
  const QFontMetrics metrics(font());
  const int width = this->width() - 2 * kMargin;
  QStringList rows{first_};
  if (!second_.isEmpty()) {
    // Break after the last ", " that lets the first part fit; the rest goes on the next row.
    QString rest = second_;
    while (rows.size() < kRows - 1 && metrics.horizontalAdvance(rest) > width) {
      qsizetype cut = -1;
      for (qsizetype at = rest.indexOf(QStringLiteral(", ")); at >= 0; at = rest.indexOf(QStringLiteral(", "), at + 1)) {
        if (metrics.horizontalAdvance(rest.left(at + 1)) > width) break;
        cut = at;
      }
      if (cut < 0) break;
      rows << rest.left(cut + 1);
      rest = rest.mid(cut + 2);
    }
    rows << rest;
  }
  for (QString& row : rows) row = metrics.elidedText(row, Qt::ElideMiddle, width);
  while (!rows.isEmpty() && rows.back().isEmpty()) rows.removeLast();
  return rows;
}

void DetailsLine::paintEvent(QPaintEvent*) {
  const QStringList rows = Rows();
  if (rows.isEmpty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const int rowHeight = height() / kRows;
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgb(kPanelColour));
  painter.drawRoundedRect(QRectF(0, 0, width(), rowHeight * rows.size()), 3, 3);
  painter.setPen(QColor::fromRgb(kTextColour));
  for (int i = 0; i < rows.size(); ++i) {
    painter.drawText(QRect(kMargin, i * rowHeight, width() - 2 * kMargin, rowHeight),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, rows[i]);
  }
}

}  // namespace corva::ui
