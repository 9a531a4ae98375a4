// The details line below the progress bar: the dock and its port on the first row, then the
// plan (wrapped onto a second row when it is long) or the download's progress. It stands over
// the artwork's idle hints (the three steps) on the panel's own colour, over the rows it uses and
// as far below as it takes to cover a hint it reaches whole (one row of text still hides the
// three steps), so "Keep the cable connected..." shows again during a download. Empty, it draws
// nothing. The whole text is its tooltip.
#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace corva::ui {

class DetailsLine final : public QWidget {
  Q_OBJECT

 public:
  static constexpr QRgb kTextColour = qRgb(0xA9, 0xBB, 0xCC);
  static constexpr QRgb kPanelColour = qRgb(0x13, 0x1A, 0x24);
  static constexpr int kRows = 3;

  explicit DetailsLine(QWidget* parent);
  void SetLines(const QString& first, const QString& second);
  const QString& first() const { return first_; }
  const QString& second() const { return second_; }
  // Both lines as a screen reader reads them.
  QString shownText() const;
  // The rows as drawn: the first line, then the second broken after a ", " where it is wider
  // than the widget; each row cut with an ellipsis when still too wide. Empty rows at the end
  // are left out.
  QStringList Rows() const;
  // The artwork's texts under the widget, in the parent's coordinates (ui/artwork.h).
  void SetArtworkBelow(QList<QRect> parentRects) { artwork_ = std::move(parentRects); }
  // Where the panel's colour is drawn (empty when nothing is shown), and where each row's text
  // is drawn, in the widget's coordinates.
  QRect PanelRect() const;
  QList<QRect> RowRects() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int RowHeight() const { return height() / kRows; }

  QString first_;
  QString second_;
  QList<QRect> artwork_;
};

}  // namespace corva::ui
