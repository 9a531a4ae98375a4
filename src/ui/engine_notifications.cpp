// What each engine notification does in the main window: progress, status line, the control
// set, message boxes, questions, the title and the end of the program.
#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "engine/messages.h"
#include "engine/run_notes.h"
#include "engine/string_table.h"
#include "ui/main_window.h"
#include "ui/port_setup_dialog.h"
#include "ui/run_details.h"
#include "ui/skin_button.h"
#include "ui/status_line.h"
#include "ui_common/port_hints.h"

namespace corva::ui {

namespace {
QString AppTitle() { return QString::fromUtf8(LoadString(IDS_APP_TITLE)); }
}  // namespace

void MainWindow::OnEngineMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_USER_WORKER_READY:
      engineReady_ = true;
      return;
    case WM_USER_END:
      EnableControls(true);
      status_->SetText(QString::fromUtf8(LoadString(IDS_UPGRADE_COMPLETE)));
      upgradeInProgress_ = false;
      runActive_ = false;
      runDetails_->RunEnded();
      ShowDetails();
      ShowStringBox(static_cast<int>(lParam));
      return;
    case WM_USER_PROG_SETUP:
      SetUpProgress(wParam, lParam);
      if (lParam == UPGRADE_PART) {
        runDetails_->DownloadRange(static_cast<uint32_t>(wParam));
        ShowDetails();
      }
      return;
    case WM_USER_PROG_PROC:
      // A bar clamps a position outside its range (Qt would ignore it).
      progress_->setValue(static_cast<int>(std::clamp<intptr_t>(lParam, progress_->minimum(), progress_->maximum())));
      if (upgradeInProgress_) {
        runDetails_->DownloadPosition(static_cast<uint32_t>(std::max<intptr_t>(lParam, 0)));
        ShowDetails();
      }
      return;
    case WM_USER_BTN_CTRL:
      if (wParam == BTN_ENABLE) {
        EnableControls(true);
        upgradeInProgress_ = false;
        // A run that ended without its success message leaves no "... in progress" behind (every
        // status text of a run is one).
        if (runActive_) ClearStatus();
        runActive_ = false;
        runDetails_->RunEnded();
        ShowDetails();
      } else {
        EnableControls(false);
      }
      if (lParam != 0) ShowStringBox(static_cast<int>(lParam));
      return;
    case WM_USER_STATIC_LOG_CTRL:
      if (const char* text = LoadString(static_cast<int>(lParam))) status_->SetText(QString::fromUtf8(text));
      runDetails_->StatusShown(static_cast<int>(lParam));
      ShowDetails();
      return;
    case WM_USER_WORKER_EXITED:
      if (engine_) engine_->Join();
      engineEnded_ = true;
      close();
      emit finished();
      return;
    default:
      return;
  }
}

void MainWindow::SetUpProgress(uintptr_t range, intptr_t part) {
  if (part == CHECK_COM_PORT_PART) {
    // The port search: six steps a port, the range kept to 16 bits as the bar's short form.
    const auto maximum = static_cast<uint16_t>(6 * range - 1);
    progress_->setRange(0, maximum);
  } else {
    upgradeInProgress_ = true;
    // The 16-bit form up to 32767 steps, the 32-bit form above: the same range either way here.
    const auto maximum = static_cast<int>(std::min<uintptr_t>(range, std::numeric_limits<int>::max()));
    progress_->setRange(0, maximum);
  }
  progress_->setValue(0);
}

void MainWindow::EnableControls(bool enable) {
  // Exactly these seven; Exit is never disabled.
  for (int id : {IDC_PORT_SETUP, IDC_START, IDC_OPEN, IDC_FILE_PATH, IDC_FORCE_BOOT, IDC_FORCE_BT_WIFI, IDC_FORCE_STACK})
    controls_.at(id)->setEnabled(enable);
}

void MainWindow::ShowStringBox(int stringId) {
  const bool success = IsSuccessMessage(stringId);
  QString text = QString::fromStdString(MessageText(stringId));
  // "CorvaDock not found" alone would send the user looking at the cable.
  if (!success && engine_ && engine_->PortPermissionDenied())
    text += QStringLiteral("\n\n") + QString::fromUtf8(PortPermissionHint());
  if (const char* hint = NotFoundHint(stringId, [this] { return engine_ && engine_->ConverterWithoutPort(); }))
    text += QStringLiteral("\n\n") + QString::fromUtf8(hint);
  desktop_.ShowBox(this, BoxSpec{AppTitle(), text, success ? BoxIcon::Information : BoxIcon::Error, false}, {});
}

void MainWindow::OnPortSelected(const std::string& port, int baud) {
  titlePort_ = port;
  titleBaud_ = baud;
  SetTitle(QString::asprintf("%s ( %dbps ) - v%s", titlePort_.c_str(), titleBaud_, kProductVersion));
  start_->setEnabled(true);
}

void MainWindow::OnConfirm(const std::string& text, int stringId, std::function<void(int)> answer) {
  if (noVersionQuestion_->isChecked()) {
    answer(IDYES);
    return;
  }
  const QString question =
      text.empty() ? QString::fromStdString(MessageText(stringId)) : QString::fromStdString(text);
  desktop_.ShowBox(this, BoxSpec{AppTitle(), question, BoxIcon::Question, true},
                   [answer = std::move(answer)](bool yes) { answer(yes ? IDYES : IDNO); });
}

void MainWindow::OnPortSetupRequest(std::function<void(std::optional<PortChoice>)> done) {
  desktop_.ChoosePort(this, engine_ ? engine_->SerialPorts() : std::vector<std::string>{}, std::move(done));
}

void MainWindow::OnDockIdentified(const DockReport& report) {
  runDetails_->SetReport(report);
  ShowDetails();
}

void MainWindow::OnEngineBox(const std::string& text, const std::string& title, BoxIcon icon,
                             std::function<void()> done) {
  const QString boxTitle = title.empty() ? AppTitle() : QString::fromStdString(title);
  desktop_.ShowBox(this, BoxSpec{boxTitle, QString::fromStdString(text), icon, false}, [done = std::move(done)](bool) {
    if (done) done();
  });
}

}  // namespace corva::ui
