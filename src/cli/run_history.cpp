#include "cli/run_history.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "cli/upgrade_session.h"
#include "platform/files.h"
#include "platform/port_directories.h"
#include "platform/settings.h"
#include "strings/terminal_text.h"
#ifdef CORVA_HAVE_HISTORY
#include "history/server_address.h"
#include "ui_common/history_recorder.h"
#include "ui_common/interrupted_run.h"
#endif

namespace corva::cli {

#ifdef CORVA_HAVE_HISTORY

void WarnOfPasswordOnCommandLine(const std::string& database) {
  static std::once_flag told;
  if (!history::IsServerAddress(database) || !history::ServerAddressHasPassword(database)) return;
  std::call_once(told, [] {
    std::fprintf(stderr,
                 "corvadock-cli: the history server's password is on the command line, where every user of this PC "
                 "can read it; keep it in ~/.pgpass, in a file named by PGPASSFILE or in a service file instead "
                 "(the README's run history shows how)\n");
    std::fflush(stderr);
  });
}

struct RunHistory::Impl {
  std::unique_ptr<ui::HistoryRecorder> recorder;
};

RunHistory::RunHistory(const Options& options, const char* frontEnd) : impl_(std::make_unique<Impl>()) {
  ui::HistoryOptions settings;
  settings.enabled = !options.noHistory;
  if (settings.enabled && options.historyDb) WarnOfPasswordOnCommandLine(*options.historyDb);
  if (settings.enabled) {
    settings.database = ui::ChooseHistoryDatabase(options.historyDb, std::getenv("CORVADOCK_HISTORY_DB"),
                                                  platform::CreateUserSettings()->GetString("HISTORY", "DATABASE", ""));
  }
  settings.station = options.station;
  settings.operatorName = options.operatorName;
  settings.frontEnd = frontEnd;
  impl_->recorder = std::make_unique<ui::HistoryRecorder>(std::move(settings), [](const std::string& text) {
    std::fprintf(stderr, "corvadock-cli: %s\n", EscapeControls(text).c_str());
    std::fflush(stderr);
  });
}

RunHistory::~RunHistory() = default;

bool RunHistory::Enabled() const { return impl_->recorder->Enabled(); }

struct RunRow::Impl {
  ui::HistoryRecorder& recorder;
  const platform::PortDirectory& ports;
  history::RunRecord record;
  bool ended = false;
  std::unique_ptr<ui::InterruptedRunLookup> lookup;
};

namespace {
// The longest the end of a run waits for the look-up of an interrupted run.
constexpr int kLookupWaitMs = 2000;
}  // namespace

RunRow::RunRow(RunHistory& history, const platform::PortDirectory& ports, const std::string& port,
               const FirmwareFacts* firmware, const std::string& logPath, bool identifyOnly) {
  ui::HistoryRecorder& recorder = *history.impl_->recorder;
  if (!recorder.Enabled()) return;
  impl_.reset(new Impl{recorder, ports, recorder.NewRun()});
  history::RunRecord& r = impl_->record;
  r.identifyOnly = identifyOnly;
  if (!port.empty()) {
    r.port = port;
    if (std::string serial = platform::PortUsbSerial(ports, port); !serial.empty()) r.usbSerial = serial;
  }
  if (firmware != nullptr) ui::NoteFirmware(r, *firmware);
  if (!logPath.empty()) {
    std::error_code error;
    const auto absolute = std::filesystem::absolute(platform::PathFromUtf8(logPath), error);
    r.logPath = error ? logPath : platform::Utf8FromPath(absolute.lexically_normal());
  }
  recorder.Begin(r);
}

RunRow::~RunRow() = default;

void RunRow::Dock(const DockReport& report) {
  if (!impl_) return;
  history::RunRecord& r = impl_->record;
  const bool identifyOnly = r.identifyOnly;
  ui::NoteDock(r, report);
  r.identifyOnly = identifyOnly || report.identifyOnly;
  if (!r.usbSerial && !report.port.empty()) {
    if (std::string serial = platform::PortUsbSerial(impl_->ports, report.port); !serial.empty()) r.usbSerial = serial;
  }
  // Written now: a run killed from here on still names its dock.
  impl_->recorder.Update(r);
}

void RunRow::Imei(const std::string& imei) {
  if (!impl_) return;
  const std::optional<std::string> before = impl_->record.imei;
  ui::NoteImei(impl_->record, imei);
  if (impl_->record.imei != before) impl_->recorder.Update(impl_->record);
}

void RunRow::ImageWritten(int32_t romType, const DockReport& report) {
  if (impl_) ui::NoteImageWritten(impl_->record, romType, report);
}

void RunRow::End(int messageId, const std::string& text, int exitStatus) {
  if (!impl_ || impl_->ended) return;
  impl_->ended = true;
  ui::NoteEnd(impl_->record, messageId, text, exitStatus);
  impl_->recorder.Complete(impl_->record);
}

void RunRow::LookForInterruptedRun() {
  if (!impl_ || impl_->lookup) return;
  impl_->lookup = std::make_unique<ui::InterruptedRunLookup>(impl_->recorder.FilePath(), impl_->record.station,
                                                              impl_->record.runId);
}

std::string RunRow::InterruptedRunHint() const {
  return impl_ && impl_->lookup ? impl_->lookup->Hint(kLookupWaitMs) : std::string();
}

#else  // a build without the history: every row is nothing

void WarnOfPasswordOnCommandLine(const std::string&) {}

struct RunHistory::Impl {};
RunHistory::RunHistory(const Options&, const char*) {}
RunHistory::~RunHistory() = default;
bool RunHistory::Enabled() const { return false; }
struct RunRow::Impl {};
RunRow::RunRow(RunHistory&, const platform::PortDirectory&, const std::string&, const FirmwareFacts*, const std::string&,
               bool) {}
RunRow::~RunRow() = default;
void RunRow::Dock(const DockReport&) {}
void RunRow::Imei(const std::string&) {}
void RunRow::ImageWritten(int32_t, const DockReport&) {}
void RunRow::End(int, const std::string&, int) {}
void RunRow::LookForInterruptedRun() {}
std::string RunRow::InterruptedRunHint() const { return {}; }

#endif

}  // namespace corva::cli
