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

QRect DetailsLine::PanelRect() const {
  const qsizetype used = Rows().size();
  if (used == 0) return {};
  // Grown a row at a time while its lower edge would cut through a text of the artwork.
  auto cutsArtwork = [this](int bottom) {
    for (const QRect& shown : artwork_) {
      const QRect here = shown.translated(-pos());
      if (here.left() < width() && here.right() >= 0 && here.top() < bottom && here.bottom() >= bottom) return true;
    }
    return false;
  };
  int rows = static_cast<int>(used);
  while (rows < kRows && cutsArtwork(rows * RowHeight())) ++rows;
  return QRect(0, 0, width(), rows * RowHeight());
}

QList<QRect> DetailsLine::RowRects() const {
  QList<QRect> rects;
  for (qsizetype i = 0; i < Rows().size(); ++i)
    rects << QRect(kMargin, static_cast<int>(i) * RowHeight(), width() - 2 * kMargin, RowHeight());
  return rects;
}

void DetailsLine::paintEvent(QPaintEvent*) {
  const QStringList rows = Rows();
  if (rows.isEmpty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgb(kPanelColour));
  painter.drawRoundedRect(QRectF(PanelRect()), 3, 3);
  painter.setPen(QColor::fromRgb(kTextColour));
  const QList<QRect> rects = RowRects();
  for (qsizetype i = 0; i < rows.size(); ++i)
    painter.drawText(rects[i], Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, rows[i]);
}

}  // namespace corva::ui
