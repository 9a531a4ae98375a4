#include "ui/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QProgressBar>
#include <QVariant>

#include "ui/details_line.h"
#include "ui/main_window.h"
#include "ui/status_line.h"
#include "ui_common/progress_figures.h"

namespace corva::ui {

namespace {

constexpr const char* kDecorative = "corvaDecorative";

// The main window: its shown children only, in the order they were made.
class WindowAccessible final : public QAccessibleWidget {
 public:
  explicit WindowAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}

  int childCount() const override { return static_cast<int>(Shown().size()); }
  QAccessibleInterface* child(int index) const override {
    const QList<QWidget*> shown = Shown();
    if (index < 0 || index >= shown.size()) return nullptr;
    return QAccessible::queryAccessibleInterface(shown[index]);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child) return -1;
    return static_cast<int>(Shown().indexOf(qobject_cast<QWidget*>(child->object())));
  }

 private:
  QList<QWidget*> Shown() const {
    QList<QWidget*> shown;
    for (QObject* object : widget()->children()) {
      auto* child = qobject_cast<QWidget*>(object);
      if (!child || child->isWindow() || child->isHidden() || child->property(kDecorative).toBool()) continue;
      shown << child;
    }
    return shown;
  }
};

// A progress bar: its value is the whole percent it shows, from 0 to 100, whatever its range
// (the port search's steps, the download's segments).
class PercentBarAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit PercentBarAccessible(QProgressBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return QStringLiteral("%1%").arg(Percent());
    return QAccessibleWidget::text(t);
  }
  QVariant currentValue() const override { return Percent(); }
  void setCurrentValue(const QVariant&) override {}  // the engine moves it, never the user
  QVariant maximumValue() const override { return 100; }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 1; }

 private:
  int Percent() const {
    const auto* bar = static_cast<const QProgressBar*>(widget());
    return PercentShown(bar->value(), bar->minimum(), bar->maximum());
  }
};

// A line the window paints itself (the status line, the details line), read as plain text.
class PaintedTextAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  PaintedTextAccessible(QWidget* widget, QAccessible::Role role, std::function<QString()> text)
      : QAccessibleWidget(widget, role), text_(std::move(text)) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return text_();
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    return state;
  }

  void selection(int, int* start, int* end) const override { *start = *end = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QString text(int start, int end) const override { return text_().mid(start, end - start); }
  int characterCount() const override { return static_cast<int>(text_().size()); }
  QRect characterRect(int) const override { return QRect(); }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* start, int* end) const override {
    *start = 0;
    *end = characterCount();
    return QString();
  }

 private:
  std::function<QString()> text_;
};

QAccessibleInterface* Factory(const QString&, QObject* object) {
  if (auto* window = qobject_cast<MainWindow*>(object)) return new WindowAccessible(window);
  if (auto* bar = qobject_cast<QProgressBar*>(object)) return new PercentBarAccessible(bar);
  if (auto* status = qobject_cast<StatusLine*>(object))
    return new PaintedTextAccessible(status, QAccessible::StatusBar, [status] { return status->shownText(); });
  if (auto* details = qobject_cast<DetailsLine*>(object))
    return new PaintedTextAccessible(details, QAccessible::StaticText, [details] { return details->shownText(); });
  return nullptr;
}

}  // namespace

void InstallAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(&Factory);
    return true;
  }();
  (void)installed;
}

void MarkDecorative(QWidget* widget) { widget->setProperty(kDecorative, true); }

}  // namespace corva::ui
