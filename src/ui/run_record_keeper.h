// The window's row in the run history: one record per run, begun when Start is pressed, filled as
// the engine tells what it found and wrote (written again once the dock is identified and once
// its IMEI is known), and completed when the engine gives the controls back
// (or when the window closes in the middle of a run). The recorder writes it on its own thread, so
// nothing here waits on the database. Lives on the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/dock_report.h"
#include "history/run_record.h"
#include "ui_common/history_recorder.h"
#include "ui_common/interrupted_run.h"
#include "ui_common/outcome_rules.h"

namespace corva::ui {

class RunRecordKeeper {
 public:
  // `recorder` may be null (no history); it must outlive the keeper. `logPath`: this start's log file.
  RunRecordKeeper(HistoryRecorder* recorder, std::string logPath);

  // Start pressed with `firmwarePath` (only its name is kept here: the file is read by the engine,
  // never on the GUI thread); `port`: the port fixed in Port Setup, empty when searched.
  // A run still open (its end not yet confirmed) is completed first.
  void Begin(const std::string& firmwarePath, const std::string& port);
  // `usbSerialOf` (may be empty): the USB serial number of the converter behind a port.
  void Dock(const DockReport& report, const std::function<std::string(const std::string&)>& usbSerialOf = {});
  // The firmware file as the engine took it in (its checksum is of the bytes written).
  void Firmware(const FirmwareFacts& facts);
  void Imei(const std::string& imei);
  void ImageWritten(int32_t romType);
  // A message the run showed (WM_USER_END, WM_USER_BTN_CTRL); 0 is ignored.
  void Message(int messageId);
  // A box of the engine's own (the cable lost, the loader's battery notice): a run that ends
  // without a message is kept with the last of them.
  void Notice(const std::string& text);
  // The run ended; `switchSent`: the engine's log showed the dock told to switch into its loader.
  // `stopped`: the window closed before the run's end.
  void End(bool switchSent, bool stopped = false);

  // What "CorvaDock not found" adds when an earlier run of this PC left its dock half written
  // (looked up from Begin on, off the GUI thread); empty when there is none or no answer yet.
  std::string InterruptedRunHint() const;

  bool open() const { return open_; }
  const std::string& runId() const { return record_.runId; }
  const history::RunRecord& record() const { return record_; }

 private:
  HistoryRecorder* recorder_;
  std::string logPath_;
  history::RunRecord record_;
  std::optional<DockReport> report_;
  int lastMessage_ = 0;
  std::string lastNotice_;
  bool open_ = false;
  std::unique_ptr<InterruptedRunLookup> lookup_;
};

}  // namespace corva::ui
