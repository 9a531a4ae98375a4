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
#include "history/sqlite_history.h"
#include "platform/files.h"
#include "platform/system.h"
#ifdef CORVA_HAVE_POSTGRES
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
  long long queued = 0, written = 0;
  bool stopping = false;
  bool sendWanted = false, sending = false, senderStopping = false;
  bool fileWarned = false, serverWarned = false;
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

  void WriterLoop();
  void SenderLoop();
};

void HistoryRecorder::State::WriterLoop() {
  std::unique_ptr<history::SqliteHistory> file;
  bool opened = false;
  for (;;) {
    history::RunRecord record;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return stopping || !queue.empty(); });
      if (queue.empty()) return;
      record = std::move(queue.front());
      queue.pop_front();
    }
    if (!opened) {
      opened = true;
      std::string why;
      file = history::SqliteHistory::Open(path, &why);
      if (!file)
        Warn(&fileWarned, "The run history is not kept (the upgrade goes on): " + why);
    }
    bool sendNow = false;
    if (file) {
      if (!file->Put(record)) {
        Warn(&fileWarned, "The run history could not be written: " + path + ": " + file->LastError() +
                              " (the upgrade goes on)");
      } else {
        sendNow = record.ended.has_value() && !server.empty();
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++written;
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
    if (!outbox) outbox = history::SqliteHistory::Open(path, &why);
    if (outbox && !remote) {
      history::ServerDeadlines deadlines = history::WriteDeadlines();
      deadlines.connect = std::chrono::seconds(options.serverConnectSeconds);
      deadlines.stop = senderStop;
      remote = history::PostgresHistory::Open(server, deadlines, &why);
      if (!remote)
        Warn(&serverWarned, "The history server " + why + "; the runs wait in " + path +
                                " and are sent later (corvadock-cli history sync)");
    }
    if (outbox && remote) {
      int sent = 0;
      if (!history::SyncOutbox(*outbox, *remote, &sent, &why)) {
        remote.reset();  // connect again next time
        Warn(&serverWarned, "The history server " + history::MaskedUrl(server) + " did not take the runs: " + why +
                                "; they wait in " + path + " and are sent later (corvadock-cli history sync)");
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
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.stopping = true;
  }
  state.changed.notify_all();
  if (state.writer.joinable()) state.writer.join();
  if (!state.sender.joinable()) return;
  // The last runs' turn at the server, bounded: a server that does not answer in time keeps
  // them in the outbox for the next run or `history sync`.
  std::unique_lock<std::mutex> lock(state.mutex);
  const auto bound = std::chrono::seconds(state.options.serverConnectSeconds + 5);
  const bool idle = state.changed.wait_for(lock, bound, [&] { return !state.sendWanted && !state.sending; });
  state.senderStopping = true;
  if (!idle) state.senderStop->store(true);
  lock.unlock();
  state.changed.notify_all();
  if (idle) {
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

void HistoryRecorder::Begin(const history::RunRecord& record) {
  if (!state_->options.enabled) return;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->queue.push_back(record);
    ++state_->queued;
  }
  state_->changed.notify_all();
}

void HistoryRecorder::Complete(history::RunRecord record) {
  if (!state_->options.enabled) return;
  if (!record.ended) record.ended = history::IsoUtcNow();
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->queue.push_back(std::move(record));
    ++state_->queued;
  }
  state_->changed.notify_all();
}

void HistoryRecorder::Flush() {
  if (!state_->options.enabled) return;
  std::unique_lock<std::mutex> lock(state_->mutex);
  const long long target = state_->queued;
  state_->changed.wait(lock, [&] { return state_->written >= target; });
}

std::string HistoryRecorder::FilePath() const { return state_->path; }

std::string HistoryRecorder::ServerShown() const {
  return state_->server.empty() ? std::string() : history::MaskedUrl(state_->server);
}

}  // namespace corva::ui
