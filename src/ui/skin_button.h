// An owner-drawn bitmap button: four 79 x 25 images named after its caption with "U" (normal),
// "D" (pressed), "F" (focused) and "X" (disabled), e.g. ":/buttons/&START_U". The caption is not
// drawn, but its "&" still gives the button its Alt mnemonic.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

namespace corva::ui {

class SkinButton final : public QAbstractButton {
  Q_OBJECT

 public:
  enum class Face { Normal, Pressed, Focused, Disabled };

  SkinButton(const QString& caption, QWidget* parent);
  // The face the button shows in its present state.
  Face CurrentFace() const;
  QSize sizeHint() const override { return {79, 25}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap faces_[4];
};

}  // namespace corva::ui
