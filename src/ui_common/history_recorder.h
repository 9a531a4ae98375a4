// The run history as every front end writes it: a row per run, inserted when the run starts,
// written again when the dock is identified and when its IMEI is known (so that even a run killed
// in the middle names its dock), and completed when it ends; written by one writer thread fed by a
// queue so that no run ever waits on the database. A record that cannot be written (another
// program holds the file locked) is kept and tried again with the ones after it; what is still
// unwritten when the program ends goes to the file's pending records, merged by the next program
// that opens it. With a server configured the local file is the outbox: a finished run is sent
// from a second thread, with a bounded connect time, and waits in the outbox while the server is
// away.
//
// What a run learned (the dock's report, its IMEI, the images written, the end) goes into its
// record through the pure Note* functions; the front end owns the record and hands copies to the
// recorder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/dock_report.h"
#include "firmware/firmware_file.h"
#include "history/run_record.h"

namespace corva::ui {

// A server's address (a postgresql:// or postgres:// URL, or a key=value text libpq reads) rather
// than a file's path (history::IsServerAddress).
bool IsHistoryServerUrl(const std::string& text);

// Which history a run writes: the command line's option beats the environment variable
// CORVADOCK_HISTORY_DB, which beats the setting [HISTORY] DATABASE. Empty: the default file.
std::string ChooseHistoryDatabase(const std::optional<std::string>& option, const char* environment,
                                  const std::string& setting);

// What the dock told the run before the loader switch (or when the run stopped first): the port,
// the model as the window shows it, the versions it reported, whether the run only identifies.
void NoteDock(history::RunRecord& record, const DockReport& report);
// The firmware file as the run took it in: its name and the SHA-256 of the bytes the run writes
// (never read from the file again).
void NoteFirmware(history::RunRecord& record, const FirmwareFacts& firmware);
// The IMEI from the loader's setup response; "unknown IMEI" and an empty text leave it null.
void NoteImei(history::RunRecord& record, const std::string& imei);
// An image written (ImageWritten's ROM type): its name is added to images_written and its
// version, from the report's plan, to stack_after, boot_after or module_after.
void NoteImageWritten(history::RunRecord& record, int32_t romType, const DockReport& report);
// The run's end: its message number (0: none), the English text and the exit class. `ended` is
// set to now when the record has none yet.
void NoteEnd(history::RunRecord& record, int messageId, const std::string& outcomeText, int exitClass);

struct HistoryOptions {
  bool enabled = true;          // --no-history turns it off for one run
  std::string database;         // a file's path or a server's URL; empty: DefaultHistoryPath()
  std::string station;          // empty: this PC's name
  std::string operatorName;     // empty: the user the program runs as
  std::string frontEnd;         // "cli", "station" or "window"
  int serverConnectSeconds = 5; // the longest a connect to the server may take
};

class HistoryRecorder {
 public:
  // `warn` is called at most once, from the writer's thread, with a text for the user when the
  // history cannot be kept (the file cannot be opened, is damaged or newer, the server is away).
  // The file is never deleted or overwritten.
  HistoryRecorder(HistoryOptions options, std::function<void(const std::string&)> warn);
  // Writes what is queued, within kEndSeconds whatever holds the file: what is still unwritten
  // then goes to the pending records beside it. Then gives the server at most the connect time
  // and a few seconds.
  ~HistoryRecorder();
  static constexpr int kEndSeconds = 4;
  HistoryRecorder(const HistoryRecorder&) = delete;
  HistoryRecorder& operator=(const HistoryRecorder&) = delete;

  bool Enabled() const;

  // A record for a new run: run_id, started (now), front_end, app_version, station, operator.
  history::RunRecord NewRun() const;

  // Queue a copy of the record, each with the next revision of its run (set in `record`); none of
  // them waits for the database. Begin inserts the row; Update writes it again as the run learned
  // more (the dock, its IMEI); Complete writes it whole (setting `ended` when it is unset) and
  // then sends it to the server.
  void Begin(history::RunRecord& record);
  void Update(history::RunRecord& record);
  void Complete(history::RunRecord& record);

  // Waits until every record queued so far is in the local file, or had its first try at it
  // (another program holding the file locked: it is tried again later).
  void Flush();

  // The local file's path; the server's URL with its password masked, or empty.
  std::string FilePath() const;
  std::string ServerShown() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace corva::ui
