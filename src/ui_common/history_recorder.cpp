#include "ui_common/history_recorder.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/messages.h"
#include "firmware/rom_types.h"
#include "history/history_format.h"
#include "history/pending_runs.h"
#include "history/sqlite_history.h"
#include "platform/files.h"
#include "platform/system.h"
#include "signature/verify.h"
#ifdef CORVA_HAVE_POSTGRES
#include "history/outbox_sync.h"
#include "history/postgres_history.h"
#endif

namespace corva::ui {

bool IsHistoryServerUrl(const std::string& text) { return history::IsServerAddress(text); }

std::string ChooseHistoryDatabase(const std::optional<std::string>& option, const char* environment,
                                  const std::string& setting) {
  if (option && !option->empty()) return *option;
  if (environment && *environment) return environment;
  return setting;
}

namespace {

std::optional<std::string> Known(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

const ImagePlan* PlanOf(const DockReport& report, int32_t romType) {
  for (const ImagePlan& plan : report.plan)
    if (plan.romType == romType) return &plan;
  return nullptr;
}

}  // namespace

void NoteFirmware(history::RunRecord& record, const FirmwareFacts& firmware) {
  if (!firmware.name.empty()) record.package = firmware.name;
  record.packageSha256 = firmware.sha256;
  record.signatureKey = firmware.signature.keyId.empty() ? std::nullopt : std::optional<std::string>(firmware.signature.keyId);
  record.signature = firmware.taken() ? std::optional<std::string>(signature::SignatureStateName(firmware.signature.state))
                                      : std::nullopt;
}

void NoteDock(history::RunRecord& record, const DockReport& report) {
  if (!report.port.empty()) record.port = report.port;
  record.model = Known(report.model);  // as the windows name the dock
  record.stackBefore = Known(report.softwareVersion);
  record.moduleBefore = Known(report.moduleVersion);
  if (const ImagePlan* boot = PlanOf(report, BOOT_ROM_TYPE)) record.bootBefore = Known(boot->oldVersion);
  record.identifyOnly = report.identifyOnly;
}

void NoteImei(history::RunRecord& record, const std::string& imei) {
  if (imei.empty() || imei == "unknown IMEI") return;
  record.imei = imei;
}

void NoteImageWritten(history::RunRecord& record, int32_t romType, const DockReport& report) {
  const ImagePlan* plan = PlanOf(report, romType);
  std::optional<std::string> version = plan ? Known(plan->newVersion) : std::nullopt;
  switch (romType) {
    case APP_ROM_TYPE:
      record.imagesWritten.push_back("stack");
      record.stackAfter = version;
      break;
    case BOOT_ROM_TYPE:
      record.imagesWritten.push_back("bootloader");
      record.bootAfter = version;
      break;
    case RM5200_ROM_TYPE:
      record.imagesWritten.push_back("module");
      record.moduleAfter = version;
      break;
    default:
      break;
  }
}

void NoteEnd(history::RunRecord& record, int messageId, const std::string& outcomeText, int exitClass) {
  if (messageId != 0) record.outcome = messageId;
  record.outcomeText = Known(outcomeText);
  record.exitClass = exitClass;
  if (!record.ended) record.ended = history::IsoUtcNow();
}

// Shared by the recorder and its two threads, so that a sender still waiting on a slow server
// when the program ends holds nothing of the recorder's.
struct HistoryRecorder::State {
  HistoryOptions options;
  std::function<void(const std::string&)> warn;
  std::string path;
  std::string server;  // the URL; empty without a server

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<history::RunRecord> queue;
  long long queued = 0, tried = 0;  // records queued, and those that had their first try
  bool stopping = false, writerDone = false;
  bool sendWanted = false, sending = false, senderStopping = false;
  bool fileWarned = false, serverWarned = false, pendingWarned = false, refusedWarned = false;
  // Set when the program must end: waits for another program's lock end at once.
  std::atomic<bool> giveUp{false};
  // Set when the program ends and the sender's turn is over: its wait on the server ends too.
  std::shared_ptr<std::atomic<bool>> senderStop = std::make_shared<std::atomic<bool>>(false);

  std::thread writer, sender;

  void Warn(bool* told, const std::string& text) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (*told) return;
      *told = true;
    }
    if (warn) warn(text);
  }

  void Queue(const history::RunRecord& record) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      queue.push_back(record);
      ++queued;
    }
    changed.notify_all();
  }

  std::unique_ptr<history::SqliteHistory> OpenFile(std::string* why, bool* lasting, history::Cause* cause = nullptr) {
    history::SqliteHistory::OpenOptions open;
    open.giveUp = [this] { return giveUp.load(); };
    open.lasting = lasting;
    open.cause = cause;
    return history::SqliteHistory::Open(path, why, open);
  }

  void KeepPending(std::vector<history::RunRecord>& held);
  void WriterLoop();
  void SenderLoop();
};

// What could not be written before the program had to end: beside the file, for the next open.
void HistoryRecorder::State::KeepPending(std::vector<history::RunRecord>& held) {
  std::string why;
  const std::string pending = history::PendingPath(path);
  const size_t runs = history::RunsIn(held);
  const std::string count = std::to_string(runs) + (runs == 1 ? " run" : " runs");
  if (history::AppendPending(path, held, &why)) {
    Warn(&pendingWarned, count + " could not be written to " + path + " before the program ended; " +
                             (runs == 1 ? "it waits" : "they wait") + " in " + pending + " and the next run adds " +
                             (runs == 1 ? "it" : "them"));
  } else {
    Warn(&pendingWarned, count + " could not be kept: neither " + path + " nor " + pending + " could be written (" +
                             why + ")");
  }
  held.clear();
}

void HistoryRecorder::State::WriterLoop() {
  // Another try at a locked file after this pause, or at once when a record comes or the end.
  constexpr auto kRetryPause = std::chrono::milliseconds(500);
  std::unique_ptr<history::SqliteHistory> file;
  bool lasting = false;                  // the file can never be used: the user was told
  std::vector<history::RunRecord> held;  // taken from the queue, not yet in the file
  for (;;) {
    bool stop = false;
    long long fresh = 0;
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (held.empty()) {
        changed.wait(lock, [&] { return stopping || !queue.empty(); });
      } else {
        changed.wait_for(lock, kRetryPause, [&] { return !queue.empty() || giveUp.load(); });
      }
      while (!queue.empty()) {
        held.push_back(std::move(queue.front()));
        queue.pop_front();
        ++fresh;
      }
      stop = stopping;
      if (held.empty() && stop) {
        writerDone = true;
        changed.notify_all();
        return;
      }
    }
    bool written = false;
    // Why the last try failed: only another program's lock is worth waiting for at the end.
    history::Cause cause = history::Cause::Other;
    if (!file && !lasting) {
      // An open that failed (a lock held, a folder being made) is tried again with the next batch.
      std::string why;
      file = OpenFile(&why, &lasting, &cause);
      if (!file && lasting) Warn(&fileWarned, "The run history is not kept (the upgrade goes on): " + why);
      if (!file && !lasting) {
        Warn(&fileWarned, "The run history cannot be written yet (the upgrade goes on): " + why +
                              "; the runs are written when it can be");
      }
    }
    if (file) {
      // The whole queue in one transaction: a lock held by another program costs one wait, not
      // one per record.
      written = file->PutAll(held);
      if (!written) cause = file->LastCause();
      if (!written) {
        Warn(&fileWarned, "The run history could not be written: " + path + ": " + file->LastError() +
                              " (the upgrade goes on; the runs are written when it can be)");
      }
    }
    bool sendNow = false;
    if (written) {
      for (const history::RunRecord& record : held) sendNow = sendNow || (record.ended && !server.empty());
      held.clear();
    } else if (lasting) {
      held.clear();
    } else if (stop && (giveUp.load() || cause != history::Cause::Locked)) {
      KeepPending(held);
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      tried += fresh;
      if (sendNow) sendWanted = true;
    }
    changed.notify_all();
  }
}

void HistoryRecorder::State::SenderLoop() {
#ifdef CORVA_HAVE_POSTGRES
  std::unique_ptr<history::SqliteHistory> outbox;
  std::unique_ptr<history::PostgresHistory> remote;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return senderStopping || sendWanted; });
      if (!sendWanted) return;
      sendWanted = false;
      sending = true;
    }
    std::string why;
    bool lasting = false;
    if (!outbox) outbox = OpenFile(&why, &lasting);
    if (outbox && !remote) {
      history::ServerDeadlines deadlines = history::WriteDeadlines();
      deadlines.connect = std::chrono::seconds(options.serverConnectSeconds);
      deadlines.stop = senderStop;
      remote = history::PostgresHistory::Open(server, deadlines, &why);
      // A turn cut short as the program ends says nothing: the runs wait in the outbox as ever.
      if (!remote && !senderStop->load())
        Warn(&serverWarned, "The history server " + why + "; the runs wait in " + path +
                                " and are sent later (corvadock-cli history sync)");
    }
    if (outbox && remote) {
      history::SyncReport report;
      if (!history::SyncOutbox(*outbox, *remote, &report, &why)) {
        remote.reset();  // connect again next time
        if (!senderStop->load())
          Warn(&serverWarned, "The history server " + history::MaskedUrl(server) + " did not take the runs: " + why +
                                  "; they wait in " + path + " and are sent later (corvadock-cli history sync)");
      }
      if (!report.refused.empty()) {
        Warn(&refusedWarned, "The history server " + history::MaskedUrl(server) + " refused the run " +
                                 report.refused.front().runId + ": " + report.refused.front().reason +
                                 "; it waits in " + path + " (corvadock-cli history sync lists what it refuses)");
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      sending = false;
    }
    changed.notify_all();
  }
#endif
}

HistoryRecorder::HistoryRecorder(HistoryOptions options, std::function<void(const std::string&)> warn)
    : state_(std::make_shared<State>()) {
  State& state = *state_;
  state.options = std::move(options);
  state.warn = std::move(warn);
  if (!state.options.enabled) return;
  const std::string& database = state.options.database;
  if (IsHistoryServerUrl(database)) state.server = database;
  state.path = state.server.empty() ? database : std::string();
  if (state.path.empty()) {
    platform::MakeUserFolderTree(platform::UserLogFolder());
    state.path = history::DefaultHistoryPath();
  }
  State* raw = state_.get();
  state.writer = std::thread([raw] { raw->WriterLoop(); });
#ifdef CORVA_HAVE_POSTGRES
  if (!state.server.empty()) {
    std::shared_ptr<State> keep = state_;
    state.sender = std::thread([keep] { keep->SenderLoop(); });
  }
#else
  if (!state.server.empty())
    state.Warn(&state.serverWarned, "This build has no history server support; the runs are kept in " + state.path);
#endif
}

HistoryRecorder::~HistoryRecorder() {
  State& state = *state_;
  const auto begun = std::chrono::steady_clock::now();
  const auto deadline = begun + std::chrono::seconds(kEndSeconds);
  {
    std::unique_lock<std::mutex> lock(state.mutex);
    state.stopping = true;
    state.changed.notify_all();
    // The queue's last turn at the file. Past the deadline every wait for a lock ends, and what
    // is still unwritten goes to the pending records.
    if (state.writer.joinable() && !state.changed.wait_until(lock, deadline, [&] { return state.writerDone; })) {
      state.giveUp = true;
    }
  }
  state.changed.notify_all();
  if (state.writer.joinable()) state.writer.join();
  if (!state.sender.joinable()) return;
  // The last runs' turn at the server, bounded: a server that does not answer in time keeps
  // them in the outbox for the next run or `history sync`. The outbox's own waits for a lock end
  // at the writer's deadline.
  std::unique_lock<std::mutex> lock(state.mutex);
  const auto idle = [&] { return !state.sendWanted && !state.sending; };
  bool done = state.changed.wait_until(lock, deadline, idle);
  if (!done) {
    state.giveUp = true;
    done = state.changed.wait_until(lock, begun + std::chrono::seconds(state.options.serverConnectSeconds + 5), idle);
  }
  state.senderStopping = true;
  if (!done) state.senderStop->store(true);
  lock.unlock();
  state.changed.notify_all();
  if (done) {
    state.sender.join();
  } else {
    state.sender.detach();
  }
}

bool HistoryRecorder::Enabled() const { return state_->options.enabled; }

history::RunRecord HistoryRecorder::NewRun() const {
  const HistoryOptions& options = state_->options;
  history::RunRecord record;
  record.runId = history::NewRunId();
  record.started = history::IsoUtcNow();
  record.frontEnd = options.frontEnd;
  record.appVersion = kProductVersion;
  record.station = options.station.empty() ? platform::HostName() : options.station;
  record.operatorName = options.operatorName.empty() ? platform::UserName() : options.operatorName;
  return record;
}

void HistoryRecorder::Begin(history::RunRecord& record) {
  if (!state_->options.enabled) return;
  record.revision = 1;
  state_->Queue(record);
}

void HistoryRecorder::Update(history::RunRecord& record) {
  if (!state_->options.enabled) return;
  ++record.revision;
  state_->Queue(record);
}

void HistoryRecorder::Complete(history::RunRecord& record) {
  if (!state_->options.enabled) return;
  if (!record.ended) record.ended = history::IsoUtcNow();
  ++record.revision;
  state_->Queue(record);
}

void HistoryRecorder::Flush() {
  if (!state_->options.enabled) return;
  std::unique_lock<std::mutex> lock(state_->mutex);
  const long long target = state_->queued;
  state_->changed.wait(lock, [&] { return state_->tried >= target || state_->writerDone; });
}

std::string HistoryRecorder::FilePath() const { return state_->path; }

std::string HistoryRecorder::ServerShown() const {
  return state_->server.empty() ? std::string() : history::MaskedUrl(state_->server);
}

}  // namespace corva::ui
