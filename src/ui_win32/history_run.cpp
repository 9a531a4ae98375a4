// The window's run history: a row per run, begun when Start goes to the engine and completed
// when the engine gives the controls back; what the dock told the run arrives as HistoryNote
// messages, in order with the engine's other notifications. The recorder never blocks a run.
#include "ui_win32/main_window.h"

#include "platform/win32/wide.h"
#include "ui_common/history_recorder.h"
#include "ui_common/history_view.h"

namespace corva::win {

using platform::win32::Narrow;
using platform::win32::Widen;

void MainWindow::SetHistory(ui::HistoryRecorder* recorder, const std::string& logPath, HistorySource source,
                            std::function<void(const std::string&)> warningSink) {
  history_ = recorder;
  historyLogPath_ = logPath;
  historySource_ = std::move(source);
  historyWarningSink_ = std::move(warningSink);
}

void MainWindow::BeginHistoryRun(const std::wstring& firmwarePath) {
  // A run whose end is still on its way back from the engine is completed first.
  EndHistoryRun(false);
  if (!history_ || !history_->Enabled()) return;
  history::RunRecord record = history_->NewRun();
  if (!firmwarePath.empty()) {
    const size_t slash = firmwarePath.find_last_of(L"\\/");
    record.package = Narrow(slash == std::wstring::npos ? firmwarePath : firmwarePath.substr(slash + 1));
    // The checksum comes with the engine's intake of the file (HistoryNote::Firmware): the
    // window's thread never reads it.
  }
  // A port fixed in Port Setup; else the one the dock is found on (its report).
  if (!portName_.empty()) record.port = portName_;
  if (!historyLogPath_.empty()) record.logPath = historyLogPath_;
  historyReport_ = DockReport{};
  historyReported_ = false;
  historyNotice_.clear();
  historyMessage_ = 0;
  interruptedRun_ = std::make_unique<ui::InterruptedRunLookup>(history_->FilePath(), record.station, record.runId);
  historyRun_ = std::move(record);
  history_->Begin(*historyRun_);
}

void MainWindow::OnHistoryNote(const HistoryNote& note) {
  if (note.kind == HistoryNote::Firmware) firmwareNote_ = note.firmware.note;
  if (!historyRun_) return;
  switch (note.kind) {
    case HistoryNote::Dock:
      historyReport_ = note.report;
      historyReported_ = true;
      ui::NoteDock(*historyRun_, note.report);
      if (engine_ && !note.report.port.empty()) {
        const std::string serial = engine_->PortUsbSerial(note.report.port);
        if (!serial.empty()) historyRun_->usbSerial = serial;
      }
      // Written now: a run killed from here on still names its dock.
      history_->Update(*historyRun_);
      break;
    case HistoryNote::Imei: {
      const std::optional<std::string> before = historyRun_->imei;
      ui::NoteImei(*historyRun_, note.imei);
      if (historyRun_->imei != before) history_->Update(*historyRun_);
      break;
    }
    case HistoryNote::Image:
      ui::NoteImageWritten(*historyRun_, note.romType, historyReport_);
      break;
    case HistoryNote::Firmware:
      ui::NoteFirmware(*historyRun_, note.firmware);
      break;
  }
}

void MainWindow::OnHistoryPortSelected(const std::string& port) {
  if (historyRun_ && !port.empty() && !historyRun_->port) historyRun_->port = port;
}

void MainWindow::EndHistoryRunAfterEngineTurn() {
  if (!historyRun_) return;
  auto end = [this, runId = historyRun_->runId] {
    if (historyRun_ && historyRun_->runId == runId) EndHistoryRun(false);
  };
  if (engine_) {
    engine_->AfterEngineTurn(std::move(end));
  } else {
    end();
  }
}

void MainWindow::EndHistoryRun(bool stopped) {
  if (!historyRun_) return;
  RunEndFacts facts;
  facts.messageId = historyMessage_;
  facts.switchSent = historyReport_.loaderSwitch || (engine_ != nullptr && engine_->LoaderSwitchSent());
  facts.reported = historyReported_;
  facts.upToDate = historyReported_ && ReportsUpToDate(historyReport_);
  facts.state = stopped ? RunEndState::Stopped
                        : (historyReport_.identifyOnly ? RunEndState::IdentifyOnly : RunEndState::Ended);
  // A run the window closed on says whether the dock may be half written; one that ended without
  // a message, the engine's last box or what the dock's report says.
  const ui::HistoryEnd end = ui::HistoryEndOfRun(facts, historyNotice_, historyReported_ ? &historyReport_ : nullptr);
  ui::NoteEnd(*historyRun_, end.messageId, end.outcomeText, end.exitClass);
  history_->Complete(*historyRun_);
  historyRun_.reset();
  if (!historyWarning_.empty()) SetStatus(Widen(historyWarning_));
}

void MainWindow::OnHistoryWarning(const std::string& text) {
  if (historyWarningSink_) historyWarningSink_(text);
  // The status line tells it now when no run is under way, else once the run has ended (the
  // run's own lines come first).
  historyWarning_ = text;
  if (!historyRun_) SetStatus(Widen(text));
}

void MainWindow::ShowHistory() { RunHistoryDialog(window_, historySource_); }

}  // namespace corva::win
