// CAboutDlg: the title with the version, the owner line, and where the logs of recent runs are.
#pragma once

#include <QDialog>

class QLabel;

namespace corva::ui {

class AboutDialog final : public QDialog {
  Q_OBJECT

 public:
  AboutDialog(const QString& logFolder, QWidget* parent);
  QString Heading() const;
  QString OwnerLine() const;

 private:
  QLabel* heading_;
  QLabel* owner_;
};

}  // namespace corva::ui
