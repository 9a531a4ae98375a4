#include "ui/skin_button.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

#include "ui/resources.h"

namespace corva::ui {

namespace {

// Rendered once at the screen's pixel ratio, so the faces stay sharp on a high-density screen.
QPixmap RenderFace(const QString& name, QSize size, qreal ratio) {
  QSvgRenderer renderer(QStringLiteral(":/buttons/") + name);
  QPixmap pixmap(size * ratio);
  pixmap.fill(Qt::transparent);
  if (renderer.isValid()) {
    QPainter painter(&pixmap);
    renderer.render(&painter);
  }
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

}  // namespace

SkinButton::SkinButton(const QString& caption, QWidget* parent) : QAbstractButton(parent) {
  LoadResources();
  setText(caption);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
  static const char kSuffixes[] = {'U', 'D', 'F', 'X'};
  for (int i = 0; i < 4; ++i) faces_[i] = RenderFace(caption + QChar(kSuffixes[i]), sizeHint(), ratio);
}

SkinButton::Face SkinButton::CurrentFace() const {
  if (!isEnabled()) return Face::Disabled;
  if (isDown()) return Face::Pressed;
  if (hasFocus()) return Face::Focused;
  return Face::Normal;
}

void SkinButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(rect(), faces_[static_cast<int>(CurrentFace())]);
}

}  // namespace corva::ui
