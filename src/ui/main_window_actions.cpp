// The main window's actions: Start, Open, Exit, Port Setup, About, drag and drop, the logo's web
// page and the accelerators with the development-mode key sequence.
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>

#include "engine/messages.h"
#include "strings/string_table.h"
#include "platform/settings.h"
#include "ui/dev_mode_sequence.h"
#include "ui/main_window.h"
#include "ui/run_details.h"
#include "ui/run_record_keeper.h"
#include "ui/skin_button.h"
#include "ui/status_line.h"
#include "ui_common/window_menu.h"

namespace corva::ui {

namespace {
// The maker's page the logo opens; the setting WEB/URL replaces it.
constexpr const char* kDefaultMakerPage = "https://www.kestova.com/";
}  // namespace

void MainWindow::PostToEngine(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (engine_) engine_->Post(message, wParam, lParam);
}

void MainWindow::Start() {
  if (StartPressed(path_->text().isEmpty()) == StartStep::ChooseFileFirst) {
    Open([this] {
      if (AfterFileDialog(path_->text().isEmpty()) == StartStep::StartNow) StartAction();
    });
    return;
  }
  StartAction();
}

void MainWindow::StartAction() {
  progress_->setValue(progress_->minimum());
  Apply(OnStart(state_));
  runDetails_->Reset();
  firmwareNote_.clear();
  ShowDetails();
  if (engine_) engine_->SetFilePath(path_->text().toStdString());
  if (keeper_) keeper_->Begin(path_->text().toStdString(), portName_);
  const intptr_t boot = forceBoot_->isChecked() ? 1 : 0;
  const intptr_t btWifi = forceBtWifi_->isChecked() ? 1 : 0;
  const intptr_t stack = forceStack_->isChecked() ? 1 : 0;
  PostToEngine(WM_USER_START_UPGRADE, 0, boot * 4 + stack * 2 + btWifi);
}

void MainWindow::Open(std::function<void()> then) {
  Apply(OnOpen(state_));
  progress_->setValue(progress_->minimum());
  const QString current = path_->text();
  const QString folder = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
  desktop_.ChooseFile(this, folder, [this, then = std::move(then)](std::optional<QString> chosen) {
    if (chosen) path_->setText(*chosen);
    if (then) then();
  });
}

void MainWindow::Exit() {
  if (closing_ || exitQuestion_) return;
  if (!engine_) {
    // No engine thread to wait for.
    engineEnded_ = true;
    close();
    emit finished();
    return;
  }
  const std::optional<Box> question = ExitQuestionFor(state_, engine_->LoaderSwitchSent());
  if (!question) {
    closing_ = true;
    PostToEngine(WM_CLOSE, 0, 0);
    return;
  }
  AskExit(*question);
}

void MainWindow::AskExit(const Box& question) {
  // The box may answer at once (a test's); its answer is taken only while it is the open one.
  const int serial = ++exitQuestionSerial_;
  exitQuestion_ = OpenExitQuestion{serial, 0, question};
  const BoxId box = ShowRuleBox(question, [this, serial](bool yes) {
    if (!exitQuestion_ || exitQuestion_->serial != serial) return;
    exitQuestion_.reset();
    if (!yes || closing_) return;
    closing_ = true;
    PostToEngine(WM_CLOSE, 0, 0);
  });
  if (exitQuestion_ && exitQuestion_->serial == serial) exitQuestion_->box = box;
}

void MainWindow::ReviewExitQuestion() {
  if (!exitQuestion_) return;
  const std::optional<Box> now = ExitQuestionFor(state_, engine_ && engine_->LoaderSwitchSent());
  const OpenQuestion step = ReviewOpenQuestion(exitQuestion_->shown, now);
  if (step == OpenQuestion::Keep) return;
  const BoxId box = exitQuestion_->box;
  exitQuestion_.reset();
  desktop_.CloseBox(box);
  if (step == OpenQuestion::Reask) AskExit(*now);
}

bool MainWindow::ExitNeedsQuestion() const {
  return ExitAsks(state_, engine_ != nullptr && engine_->LoaderSwitchSent());
}

void MainWindow::PortSetup() {
  if (!engine_) return;
  desktop_.ChoosePort(this, engine_->SerialPorts(), [this](std::optional<PortChoice> choice) {
    if (!choice || !engine_) return;
    portName_ = choice->port;
    baudRate_ = QString::fromStdString(choice->baud).toInt();
    engine_->SelectPort(portName_, baudRate_);
  });
}

void MainWindow::ShowAbout() { desktop_.ShowAbout(this); }

void MainWindow::ShowWindowMenu(QPoint globalPos) { menu_->popup(globalPos); }

void MainWindow::ShowMenuAtButton() {
  ShowWindowMenu(menuButton_->mapToGlobal(QPoint(0, menuButton_->height())));
}

void MainWindow::FillWindowMenu() {
  menu_->clear();
  for (const MenuEntry& entry : kWindowMenu) {
    if (entry.separatorBefore) menu_->addSeparator();
    const QString text = QString::fromStdString(MenuText(entry.command));
    switch (entry.command) {
      case MenuCommand::About:
        menu_->addAction(text, this, &MainWindow::ShowAbout);
        break;
      case MenuCommand::History:
        menu_->addAction(text, this, &MainWindow::ShowHistory)->setEnabled(static_cast<bool>(historyReader_));
        break;
      case MenuCommand::CopyLog:
        menu_->addAction(text, this, &MainWindow::CopyLog)->setEnabled(static_cast<bool>(logText_));
        break;
      case MenuCommand::OpenLogFolder:
        menu_->addAction(text, this, &MainWindow::OpenLogFolder)->setEnabled(!logFolder_.isEmpty());
        break;
    }
  }
}

void MainWindow::CopyLog() {
  if (logText_) QGuiApplication::clipboard()->setText(logText_());
}

void MainWindow::OpenLogFolder() {
  if (!logFolder_.isEmpty()) desktop_.OpenFolder(logFolder_);
}

void MainWindow::SetFilePath(const QString& path) { path_->setText(path); }

void MainWindow::SetHistory(HistoryRecorder* recorder, const std::string& logPath, HistoryReader reader,
                            QString source) {
  keeper_ = std::make_unique<RunRecordKeeper>(recorder, logPath);
  historyReader_ = std::move(reader);
  historySource_ = std::move(source);
}

void MainWindow::HistoryWarning(const QString& text) {
  historyWarning_ = text;
  if (logWriter_) logWriter_(text.toStdString());
  status_->SetText(text);
  status_->setToolTip(text);
}

void MainWindow::ShowHistory() {
  if (historyDialog_) {
    historyDialog_->raise();
    historyDialog_->activateWindow();
    return;
  }
  if (!historyReader_) return;
  historyDialog_ = new HistoryDialog(historyReader_, historySource_, historyWarning_, this);
  historyDialog_->setAttribute(Qt::WA_DeleteOnClose);
  historyDialog_->setWindowFlag(Qt::Window);
  historyDialog_->show();
}

void MainWindow::DropFiles(const QStringList& localPaths) {
  // Last to first, so the first file of the drop is the one kept.
  for (auto it = localPaths.crbegin(); it != localPaths.crend(); ++it) path_->setText(*it);
}

QUrl MainWindow::MakerPage() const {
  const QUrl page(QString::fromStdString(settings_.GetString("WEB", "URL", kDefaultMakerPage)), QUrl::StrictMode);
  // The setting is outside input: only a web page may be opened, never a file or another handler.
  const QString scheme = page.scheme().toLower();
  if (!page.isValid() || page.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
    return QUrl();
  return page;
}

void MainWindow::RunCommand(int command) {
  switch (command) {
    case ID_DEV_STEP_1:
    case ID_DEV_STEP_2:
    case ID_DEV_STEP_3:
    case ID_DEV_STEP_4:
      if (sequence_->Command(command)) {
        // Flips the engine's debug echo; the title and the Port Setup button stay as they are.
        PostToEngine(WM_USER_LOG_DEBUG_ECHO, 0, developmentMode_ == 1 ? DEBUG_ECHO_OFF : DEBUG_ECHO_ON);
        developmentMode_ = developmentMode_ == 1 ? 0 : 1;
      }
      return;
    case ID_LOG_WINDOW_SHOW:
      if (developmentMode_ != 0) PostToEngine(WM_USER_LOG_WINDOW, 0, LOG_WINDOW_SHOW);
      return;
    case ID_LOG_WINDOW_HIDE:
      PostToEngine(WM_USER_LOG_WINDOW, 0, LOG_WINDOW_HIDE);
      return;
    default:
      return;
  }
}

}  // namespace corva::ui
