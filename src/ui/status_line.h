// The status line (1010): light text drawn straight onto the artwork, as the artwork's own labels
// are, with nothing behind it; where there is no text (the blanks a run's end leaves) nothing
// shows. The status texts end in blanks so that a shorter text covers a longer one on a line
// that fills its text cells; this one repaints the artwork behind it, so the blanks are only kept
// in text() and left out of what a screen reader is told.
#pragma once

#include <QWidget>

namespace corva::ui {

class StatusLine final : public QWidget {
  Q_OBJECT

 public:
  static constexpr QRgb kTextColour = qRgb(0xE6, 0xE6, 0xE6);

  explicit StatusLine(QWidget* parent);
  void SetText(const QString& text);
  const QString& text() const { return text_; }
  // The text as shown: without the blanks around it.
  QString shownText() const { return text_.trimmed(); }
  // The text as drawn: cut with an ellipsis where it is wider than the line.
  QString DrawnText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

}  // namespace corva::ui
