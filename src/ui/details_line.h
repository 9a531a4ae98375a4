// The details line under the status line: two short lines in a quieter colour, each cut with an
// ellipsis when it is wider than the line; the whole text is the tooltip.
#pragma once

#include <QString>
#include <QWidget>

namespace corva::ui {

class DetailsLine final : public QWidget {
  Q_OBJECT

 public:
  static constexpr QRgb kTextColour = qRgb(0xB4, 0xC3, 0xD2);

  explicit DetailsLine(QWidget* parent);
  void SetLines(const QString& first, const QString& second);
  const QString& first() const { return first_; }
  const QString& second() const { return second_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString first_;
  QString second_;
};

}  // namespace corva::ui
