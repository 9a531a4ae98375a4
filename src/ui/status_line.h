// The status line (1010): light text on dark cells where there is text, transparent elsewhere,
// so the artwork shows around it. The status texts end in blanks so that a shorter text covers
// a longer one: their cells are filled too.
#pragma once

#include <QWidget>

namespace corva::ui {

class StatusLine final : public QWidget {
  Q_OBJECT

 public:
  static constexpr QRgb kTextColour = qRgb(0xE6, 0xE6, 0xE6);
  static constexpr QRgb kCellColour = qRgb(0x61, 0x61, 0x61);

  explicit StatusLine(QWidget* parent);
  void SetText(const QString& text);
  const QString& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

}  // namespace corva::ui
