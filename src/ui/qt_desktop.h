// The desktop as Qt shows it: window-modal boxes and dialogs opened with open(), answered
// through their finished signals, and the desktop's own URL handler.
#pragma once

#include <map>

#include <QPointer>

#include "ui/desktop.h"

class QMessageBox;

namespace corva::ui {

class QtDesktop final : public Desktop {
 public:
  explicit QtDesktop(QString logFolder) : logFolder_(std::move(logFolder)) {}

  BoxId ShowBox(QWidget* parent, const BoxSpec& box, std::function<void(bool yes)> done) override;
  void CloseBox(BoxId box) override;
  void ChooseFile(QWidget* parent, const QString& folder, std::function<void(std::optional<QString>)> done) override;
  void ChoosePort(QWidget* parent, const std::vector<std::string>& ports,
                  std::function<void(std::optional<PortChoice>)> done) override;
  void ShowAbout(QWidget* parent) override;
  bool OpenUrl(const QUrl& url) override;
  bool OpenFolder(const QString& path) override;

 private:
  QString logFolder_;
  std::map<BoxId, QPointer<QMessageBox>> boxes_;  // the boxes still open
  BoxId lastBox_ = 0;
};

}  // namespace corva::ui
