#include "ui/log_window.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

namespace corva::ui {

namespace {
// The view keeps the newest lines only; the engine's model and the log file keep the rest.
constexpr int kViewLines = 50000;
}  // namespace

LogWindow::LogWindow(QWidget* parent) : QWidget(parent, Qt::Window), view_(new QPlainTextEdit(this)) {
  setWindowTitle(QStringLiteral("Dialog"));
  view_->setReadOnly(true);
  view_->setLineWrapMode(QPlainTextEdit::NoWrap);
  view_->setMaximumBlockCount(kViewLines);
  view_->setContextMenuPolicy(Qt::NoContextMenu);  // the window's own menu instead
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  setGeometry(0, 200, 400, 700);
  hide();
}

QColor LogWindow::ToColour(Colour colour) {
  return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

void LogWindow::Enqueue(const LogLine& line) {
  std::lock_guard lock(mutex_);
  queued_.push_back(line);
  if (flushQueued_) return;
  flushQueued_ = true;
  QMetaObject::invokeMethod(this, &LogWindow::Flush, Qt::QueuedConnection);
}

void LogWindow::Flush() {
  std::vector<LogLine> lines;
  {
    std::lock_guard lock(mutex_);
    lines.swap(queued_);
    flushQueued_ = false;
  }
  if (lines.empty()) return;
  QScrollBar* bar = view_->verticalScrollBar();
  const bool atEnd = bar->value() == bar->maximum();
  QTextCursor cursor(view_->document());
  cursor.movePosition(QTextCursor::End);
  cursor.beginEditBlock();
  QTextCharFormat format;
  for (const LogLine& line : lines) {
    format.setForeground(ToColour(line.colour));
    // A rich edit breaks the line at a carriage return as at a line feed.
    QString text = QString::fromStdString(FormatLogLine(line));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar('\r'), QChar('\n'));
    cursor.insertText(text, format);
  }
  cursor.endEditBlock();
  if (atEnd) bar->setValue(bar->maximum());
}

void LogWindow::Clean() { view_->clear(); }

QString LogWindow::Text() const { return view_->toPlainText(); }

void LogWindow::contextMenuEvent(QContextMenuEvent* event) {
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addAction(QStringLiteral("&Clean"), this, &LogWindow::Clean);
  menu->addAction(QStringLiteral("&Exit"), this, [this] {
    if (onExit_) onExit_();
  });
  menu->popup(event->globalPos());
}

void LogWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    if (onExit_) onExit_();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace corva::ui
