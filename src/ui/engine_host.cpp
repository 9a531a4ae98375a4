#include "ui/engine_host.h"

#include "platform/port_directories.h"
#include "platform/posix_serial.h"
#include "engine/run_notes.h"
#include "platform/settings.h"
#include "platform/wall_clock.h"

namespace corva::ui {

// Runs on the engine thread: hands the listener the lines written so far and registers it, in
// one step no append can come between.
class EngineHost::LogAttach final : public platform::MessageTarget {
 public:
  LogAttach(CUpgradeProc& proc, CATLog::Listener listener) : proc_(proc), listener_(std::move(listener)) {}
  intptr_t HandleMessage(const platform::Message&) override {
    CUpgradeWorker* worker = proc_.worker();
    if (!worker) return 0;
    for (const LogLine& line : worker->log().Lines()) listener_(line);
    worker->log().AddListener(listener_);
    return 1;
  }

 private:
  CUpgradeProc& proc_;
  CATLog::Listener listener_;
};

// Runs on the engine thread after the handler that was running when it was posted, and queues
// the task (its payload) back to the GUI thread behind every notification posted until then.
class EngineHost::Turn final : public platform::MessageTarget {
 public:
  explicit Turn(QtFrontEnd& frontEnd) : frontEnd_(frontEnd) {}
  intptr_t HandleMessage(const platform::Message& message) override {
    auto task = std::static_pointer_cast<const std::function<void()>>(message.payload);
    if (task) frontEnd_.RunOnGuiThread(*task);
    return 1;
  }

 private:
  QtFrontEnd& frontEnd_;
};

EngineHost::EngineHost(EngineView& view, platform::Settings& settings)
    : serial_(std::make_unique<platform::PosixSerialBackend>()),
      ports_(platform::CreatePortDirectory()),
      settings_(settings),
      clock_(std::make_unique<platform::SystemWallClock>()),
      frontEnd_(view),
      turn_(std::make_unique<Turn>(frontEnd_)) {
  proc_ = std::make_unique<CUpgradeProc>(EnginePlatform{*serial_, *ports_, settings_, *clock_, frontEnd_});
  // Called on the engine thread, where the worker is read (it is gone before the last post).
  frontEnd_.SetImageBytesSource([proc = proc_.get()]() -> uint64_t {
    const CUpgradeWorker* worker = proc->worker();
    return worker ? worker->m_nImageSize : 0;
  });
}

EngineHost::~EngineHost() {
  frontEnd_.Shutdown();
  proc_.reset();
}

void EngineHost::Start(CATLog::Listener logListener) {
  proc_->Start();
  auto listener = [this, logListener = std::move(logListener)](const LogLine& line) {
    watch_.OnLogLine(line);
    if (logListener) logListener(line);
  };
  logAttach_ = std::make_unique<LogAttach>(*proc_, std::move(listener));
  proc_->loop().Post(logAttach_.get(), platform::Message{});
}

void EngineHost::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == WM_USER_START_UPGRADE) {
    // A new run: what the last one showed no longer holds. The engine is idle, so no line of the
    // last run can still arrive.
    watch_.Restart();
  }
  proc_->Post(message, wParam, lParam);
}

void EngineHost::SetFilePath(const std::string& path) {
  if (CUpgradeWorker* worker = proc_->worker()) worker->SetFilePath(path);
}

void EngineHost::SelectPort(const std::string& port, int baud) {
  if (CUpgradeWorker* worker = proc_->worker()) worker->SelectPort(port, baud);
}

std::vector<std::string> EngineHost::SerialPorts() const { return ports_->SerialPorts(); }

bool EngineHost::ConverterWithoutPort() const { return platform::ConverterWithoutPort(*ports_); }

std::string EngineHost::PortUsbSerial(const std::string& port) const { return platform::PortUsbSerial(*ports_, port); }

void EngineHost::Join() { proc_->Join(); }

void EngineHost::AfterEngineTurn(std::function<void()> then) {
  platform::Message message;
  message.payload = std::make_shared<const std::function<void()>>(std::move(then));
  proc_->loop().Post(turn_.get(), std::move(message));
}

}  // namespace corva::ui
