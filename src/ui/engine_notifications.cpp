// What each engine notification does in the main window: progress, status line, the control
// set, message boxes, questions, the title and the end of the program.
#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "engine/messages.h"
#include "engine/run_notes.h"
#include "strings/string_table.h"
#include "ui/main_window.h"
#include "ui/port_setup_dialog.h"
#include "ui/run_details.h"
#include "ui/run_record_keeper.h"
#include "ui/skin_button.h"
#include "ui/status_line.h"
#include "ui_common/port_hints.h"

namespace corva::ui {

namespace {
QString AppTitle() { return QString::fromUtf8(LoadString(IDS_APP_TITLE)); }
}  // namespace

void MainWindow::OnPostedMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, const PostFacts& facts) {
  postFacts_ = facts;
  OnEngineMessage(message, wParam, lParam);
  postFacts_.reset();
}

void MainWindow::OnEngineMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_USER_WORKER_READY:
      engineReady_ = true;
      return;
    case WM_USER_PROG_PROC:
      // A bar clamps a position outside its range (Qt would ignore it).
      progress_->setValue(static_cast<int>(std::clamp<intptr_t>(lParam, progress_->minimum(), progress_->maximum())));
      if (state_.upgradeInProgress) {
        runDetails_->DownloadPosition(static_cast<uint32_t>(std::max<intptr_t>(lParam, 0)),
                                      postFacts_ ? std::optional(postFacts_->posted) : std::nullopt);
        ShowDetails();
      }
      return;
    case WM_USER_WORKER_EXITED:
      // The window closed in the middle of a run: its row says it was stopped.
      if (keeper_) keeper_->End(engine_ && engine_->LoaderSwitchSent(), true);
      if (engine_) engine_->Join();
      engineEnded_ = true;
      close();
      emit finished();
      return;
    default:
      break;
  }
  // "CorvaDock not found" alone would send the user looking at the cable.
  // A converter on the bus without a port explains a dock not found.
  // A dock that an earlier run left in its loader answers no probe either.
  const char* addendum = nullptr;
  std::string interrupted;
  if (message == WM_USER_END || message == WM_USER_BTN_CTRL) {
    if (engine_ && engine_->PortPermissionDenied())
      addendum = PortPermissionHint();
    else
      addendum = NotFoundHint(static_cast<int>(lParam), [this] { return engine_ && engine_->ConverterWithoutPort(); });
    if (!addendum && keeper_ && MayBeLeftInLoader(static_cast<int>(lParam))) interrupted = keeper_->InterruptedRunHint();
    if (!interrupted.empty()) addendum = interrupted.c_str();
  }
  if (keeper_ && (message == WM_USER_END || message == WM_USER_BTN_CTRL)) keeper_->Message(static_cast<int>(lParam));
  const bool wasActive = state_.runActive;
  // The firmware file refused for what it is: its name and the reason under the message, once.
  std::string detail;
  if ((message == WM_USER_END || message == WM_USER_BTN_CTRL) && lParam != 0) detail = std::exchange(firmwareNote_, {});
  Reaction reaction = OnNotification(state_, message, wParam, lParam, addendum, detail);
  Apply(std::move(reaction.state));
  // An exit question asked earlier no longer stands as it was: closed before the run's own box,
  // or asked again.
  ReviewExitQuestion();
  if (wasActive && !state_.runActive) EndHistoryRun();
  switch (message) {
    case WM_USER_END:
      runDetails_->RunEnded();
      ShowDetails();
      break;
    case WM_USER_PROG_SETUP:
      SetUpProgress(wParam, lParam);
      if (lParam == UPGRADE_PART) {
        runDetails_->DownloadRange(static_cast<uint32_t>(wParam), postFacts_ ? postFacts_->imageBytes : 0);
        ShowDetails();
      }
      break;
    case WM_USER_BTN_CTRL:
      if (wParam == BTN_ENABLE) {
        runDetails_->RunEnded();
        ShowDetails();
      }
      break;
    case WM_USER_STATIC_LOG_CTRL:
      runDetails_->StatusShown(static_cast<int>(lParam));
      ShowDetails();
      break;
    default:
      break;
  }
  if (reaction.box) ShowRuleBox(*reaction.box);
}

void MainWindow::SetUpProgress(uintptr_t range, intptr_t part) {
  if (part == CHECK_COM_PORT_PART) {
    // The port search: six steps a port, the range kept to 16 bits as the bar's short form.
    const auto maximum = static_cast<uint16_t>(6 * range - 1);
    progress_->setRange(0, maximum);
  } else {
    // The 16-bit form up to 32767 steps, the 32-bit form above: the same range either way here.
    const auto maximum = static_cast<int>(std::min<uintptr_t>(range, std::numeric_limits<int>::max()));
    progress_->setRange(0, maximum);
  }
  progress_->setValue(0);
}

void MainWindow::Apply(WindowState next) {
  status_->SetText(QString::fromStdString(next.status));
  // Exactly these seven; Exit is never disabled. Start may be enabled on its own.
  for (int id : {IDC_PORT_SETUP, IDC_OPEN, IDC_FILE_PATH, IDC_FORCE_BOOT, IDC_FORCE_BT_WIFI, IDC_FORCE_STACK})
    controls_.at(id)->setEnabled(next.controlsEnabled);
  start_->setEnabled(next.startEnabled);
  if (next.title != state_.title) SetTitle(QString::fromStdString(next.title));
  state_ = std::move(next);
}

BoxId MainWindow::ShowRuleBox(const Box& box, std::function<void(bool yes)> done) {
  return desktop_.ShowBox(this, BoxSpec{AppTitle(), QString::fromStdString(box.text), box.icon, box.yesNo, box.defaultNo},
                   std::move(done));
}

void MainWindow::OnPortSelected(const std::string& port, int baud) { Apply(ui::OnPortSelected(state_, port, baud)); }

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
  if (keeper_) keeper_->Dock(report, [this](const std::string& port) { return engine_ ? engine_->PortUsbSerial(port) : std::string(); });
}

void MainWindow::OnFirmwareTaken(const FirmwareFacts& facts) {
  firmwareNote_ = facts.note;
  runDetails_->SetFirmware(facts);
  ShowDetails();
  if (keeper_) keeper_->Firmware(facts);
}

void MainWindow::OnLoaderImei(const std::string& imei) {
  if (keeper_) keeper_->Imei(imei);
}

void MainWindow::OnImageWritten(int32_t romType) {
  if (keeper_) keeper_->ImageWritten(romType);
}

void MainWindow::EndHistoryRun() {
  if (!keeper_ || !keeper_->open()) return;
  const bool switchSent = engine_ && engine_->LoaderSwitchSent();
  auto end = [self = QPointer<MainWindow>(this), runId = keeper_->runId(), switchSent] {
    if (self && self->keeper_ && self->keeper_->open() && self->keeper_->runId() == runId)
      self->keeper_->End(switchSent);
  };
  if (engine_) {
    engine_->AfterEngineTurn(std::move(end));
  } else {
    end();
  }
}

void MainWindow::OnEngineBox(const std::string& text, const std::string& title, BoxIcon icon,
                             std::function<void()> done) {
  if (keeper_) keeper_->Notice(text);
  const QString boxTitle = title.empty() ? AppTitle() : QString::fromStdString(title);
  desktop_.ShowBox(this, BoxSpec{boxTitle, QString::fromStdString(text), icon, false}, [done = std::move(done)](bool) {
    if (done) done();
  });
}

}  // namespace corva::ui
