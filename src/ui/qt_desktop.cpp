#include "ui/qt_desktop.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

#include "engine/connection_profile.h"
#include "platform/settings.h"
#include "ui/about_dialog.h"
#include "ui/port_setup_dialog.h"

namespace corva::ui {

namespace {

QMessageBox::Icon ToQt(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::Information: return QMessageBox::Information;
    case BoxIcon::Warning: return QMessageBox::Warning;
    case BoxIcon::Error: return QMessageBox::Critical;
    case BoxIcon::Question: return QMessageBox::Question;
  }
  // Reached only by a value outside the enumerators; without a default case the compiler can warn
  // when a new icon is not handled.
  return QMessageBox::NoIcon;
}

}  // namespace

BoxId QtDesktop::ShowBox(QWidget* parent, const BoxSpec& spec, std::function<void(bool)> done) {
  const auto buttons = spec.yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok;
  auto* box = new QMessageBox(ToQt(spec.icon), spec.title, spec.text, buttons, parent);
  // A box may carry a dock's or a package's text: shown as it is, never read as markup.
  box->setTextFormat(Qt::PlainText);
  box->setWindowFlag(Qt::WindowStaysOnTopHint);
  if (spec.yesNo) box->setDefaultButton(spec.noByDefault ? QMessageBox::No : QMessageBox::Yes);
  box->setAttribute(Qt::WA_DeleteOnClose);
  const BoxId id = ++lastBox_;
  boxes_[id] = box;
  QObject::connect(box, &QMessageBox::finished, box, [this, id, box, done = std::move(done)] {
    // Closed by CloseBox: no answer was given.
    if (boxes_.erase(id) == 0) return;
    const auto button = box->standardButton(box->clickedButton());
    if (done) done(button == QMessageBox::Yes || button == QMessageBox::Ok);
  });
  box->open();
  return id;
}

void QtDesktop::CloseBox(BoxId id) {
  const auto found = boxes_.find(id);
  if (found == boxes_.end()) return;
  const QPointer<QMessageBox> box = found->second;
  boxes_.erase(found);
  if (box) box->done(QMessageBox::Cancel);
}

void QtDesktop::ChooseFile(QWidget* parent, const QString& folder, std::function<void(std::optional<QString>)> done) {
  auto* dialog = new QFileDialog(parent, QString(), folder);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setDefaultSuffix(QStringLiteral("bin"));
  // Both kinds of firmware at once first, then each kind alone.
  dialog->setNameFilters({QStringLiteral("Firmware (*.cbz *.bin)"), QStringLiteral("CorvaDockBinaryZip file(*.cbz)"),
                          QStringLiteral("bin file(*.bin)"), QStringLiteral("All files(*)")});
  QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
    const QStringList files = dialog->selectedFiles();
    if (result == QDialog::Accepted && !files.isEmpty()) {
      done(files.front());
    } else {
      done(std::nullopt);
    }
  });
  dialog->open();
}

void QtDesktop::ChoosePort(QWidget* parent, const std::vector<std::string>& ports,
                           std::function<void(std::optional<PortChoice>)> done) {
  // The dialog is made fresh each time, so it opens with the first port and "115200".
  auto* dialog = new PortSetupDialog(ports, PortChoice{}, parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The connection profile is a setting of its own, read by the engine at each Start.
  dialog->fastProfile()->setChecked(ReadConnectionProfile(*platform::CreateUserSettings()) == ConnectionProfile::Fast);
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
    if (result == QDialog::Accepted) {
      // The profile is stored before done reports the port, so it is already in place when the
      // caller acts on the choice. Cancel changes neither.
      WriteConnectionProfile(*platform::CreateUserSettings(),
                             dialog->fastProfile()->isChecked() ? ConnectionProfile::Fast : ConnectionProfile::Described);
      done(dialog->Choice());
    } else {
      done(std::nullopt);
    }
  });
  dialog->open();
}

void QtDesktop::ShowAbout(QWidget* parent) {
  auto* dialog = new AboutDialog(logFolder_, parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
}

bool QtDesktop::OpenUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

// fromLocalFile encodes the path, so a character such as # in a folder name is not taken for the
// start of a URL fragment.
bool QtDesktop::OpenFolder(const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

}  // namespace corva::ui
