#include "ui/run_record_keeper.h"

#include <QFileInfo>

#include "strings/string_table.h"
#include "ui_common/history_view.h"

namespace corva::ui {

RunRecordKeeper::RunRecordKeeper(HistoryRecorder* recorder, std::string logPath)
    : recorder_(recorder), logPath_(std::move(logPath)) {}

void RunRecordKeeper::Begin(const std::string& firmwarePath, const std::string& port) {
  if (open_) End(false);
  if (!recorder_ || !recorder_->Enabled()) return;
  record_ = recorder_->NewRun();
  report_.reset();
  lastMessage_ = 0;
  lastNotice_.clear();
  if (!port.empty()) record_.port = port;
  if (!firmwarePath.empty()) {
    record_.package = QFileInfo(QString::fromStdString(firmwarePath)).fileName().toStdString();
  }
  if (!logPath_.empty()) record_.logPath = logPath_;
  open_ = true;
  recorder_->Begin(record_);
  lookup_ = std::make_unique<InterruptedRunLookup>(recorder_->FilePath(), record_.station, record_.runId);
}

std::string RunRecordKeeper::InterruptedRunHint() const {
  // The look-up has had the whole run; the GUI thread waits for it no more than a moment.
  return lookup_ ? lookup_->Hint(500) : std::string();
}

void RunRecordKeeper::Dock(const DockReport& report, const std::function<std::string(const std::string&)>& usbSerialOf) {
  if (!open_) return;
  report_ = report;
  NoteDock(record_, report);
  if (usbSerialOf && !report.port.empty()) {
    if (std::string serial = usbSerialOf(report.port); !serial.empty()) record_.usbSerial = serial;
  }
  // Written now: a run killed from here on still names its dock.
  recorder_->Update(record_);
}

void RunRecordKeeper::Firmware(const FirmwareFacts& facts) {
  if (open_) NoteFirmware(record_, facts);
}

void RunRecordKeeper::Imei(const std::string& imei) {
  if (!open_) return;
  const std::optional<std::string> before = record_.imei;
  NoteImei(record_, imei);
  if (record_.imei != before) recorder_->Update(record_);
}

void RunRecordKeeper::ImageWritten(int32_t romType) {
  if (open_) NoteImageWritten(record_, romType, report_.value_or(DockReport{}));
}

void RunRecordKeeper::Message(int messageId) {
  if (open_ && messageId != 0) lastMessage_ = messageId;
}

void RunRecordKeeper::Notice(const std::string& text) {
  if (open_ && !text.empty()) lastNotice_ = OneLine(text);
}

void RunRecordKeeper::End(bool switchSent, bool stopped) {
  if (!open_) return;
  open_ = false;
  RunEndFacts facts;
  facts.messageId = lastMessage_;
  facts.switchSent = switchSent || (report_ && report_->loaderSwitch);
  facts.reported = report_.has_value();
  facts.upToDate = report_ && ReportsUpToDate(*report_);
  facts.state = stopped ? RunEndState::Stopped
                        : (report_ && report_->identifyOnly) ? RunEndState::IdentifyOnly : RunEndState::Ended;
  // A run the window closed on says whether the dock may be half written.
  const HistoryEnd end = HistoryEndOfRun(facts, lastNotice_, report_ ? &*report_ : nullptr);
  NoteEnd(record_, end.messageId, end.outcomeText, end.exitClass);
  recorder_->Complete(record_);
}

}  // namespace corva::ui
