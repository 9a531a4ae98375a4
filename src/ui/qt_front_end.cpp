#include "ui/qt_front_end.h"

#include <condition_variable>
#include <cstdio>
#include <optional>

#include <QThread>

#include "engine/messages.h"

namespace corva::ui {

// One blocked send. The GUI thread's reply or Shutdown releases it, whichever comes first.
struct QtFrontEnd::Waiter {
  std::mutex mutex;
  std::condition_variable done;
  bool released = false;
  std::function<void()> cancel;  // stores the fallback; set before the waiter is published

  void Release(const std::function<void()>& store) {
    std::lock_guard lock(mutex);
    if (released) return;
    store();
    released = true;
    done.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex);
    done.wait(lock, [this] { return released; });
  }
};

QtFrontEnd::QtFrontEnd(EngineView& view) : view_(view) {}

QtFrontEnd::~QtFrontEnd() { Shutdown(); }

template <class T>
T QtFrontEnd::Call(std::function<void(std::function<void(T)>)> ask, T fallback) {
  if (QThread::currentThread() == thread()) {
    // A send from the GUI thread could never be answered while it waits.
    std::fprintf(stderr, "corvadock-upgrader: engine send on the GUI thread refused\n");
    return fallback;
  }
  auto waiter = std::make_shared<Waiter>();
  auto result = std::make_shared<T>(fallback);
  waiter->cancel = [result, fallback] { *result = fallback; };
  {
    std::lock_guard lock(mutex_);
    if (shutdown_) return fallback;
    waiting_.insert(waiter);
  }
  QMetaObject::invokeMethod(
      this,
      [waiter, result, ask = std::move(ask)] {
        ask([waiter, result](T value) { waiter->Release([&] { *result = std::move(value); }); });
      },
      Qt::QueuedConnection);
  waiter->Wait();
  std::lock_guard lock(mutex_);
  waiting_.erase(waiter);
  return *result;
}

void QtFrontEnd::Shutdown() {
  std::set<std::shared_ptr<Waiter>> waiting;
  {
    std::lock_guard lock(mutex_);
    shutdown_ = true;
    waiting = waiting_;
  }
  for (const auto& waiter : waiting) waiter->Release(waiter->cancel);
}

void QtFrontEnd::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // On the engine thread: the time of the report and the image it is about, as they are now.
  PostFacts facts;
  facts.posted = std::chrono::steady_clock::now();
  if (imageBytes_) facts.imageBytes = imageBytes_();
  QMetaObject::invokeMethod(
      this, [this, message, wParam, lParam, facts] { view_.OnPostedMessage(message, wParam, lParam, facts); },
      Qt::QueuedConnection);
}

void QtFrontEnd::PortSelected(const std::string& port, int baud) {
  Call<int>(
      [this, port, baud](std::function<void(int)> reply) {
        view_.OnPortSelected(port, baud);
        reply(0);
      },
      0);
}

int QtFrontEnd::Confirm(const std::string& text, int stringId) {
  return Call<int>(
      [this, text, stringId](std::function<void(int)> reply) { view_.OnConfirm(text, stringId, std::move(reply)); },
      IDNO);
}

bool QtFrontEnd::RunPortSetup(PortChoice* choice) {
  const std::optional<PortChoice> chosen = Call<std::optional<PortChoice>>(
      [this](std::function<void(std::optional<PortChoice>)> reply) { view_.OnPortSetupRequest(std::move(reply)); },
      std::nullopt);
  if (!chosen) return false;
  *choice = *chosen;
  return true;
}

void QtFrontEnd::ShowMessageBox(const std::string& text, const std::string& title, BoxIcon icon, bool wait) {
  if (!wait) {
    QMetaObject::invokeMethod(
        this, [this, text, title, icon] { view_.OnEngineBox(text, title, icon, [] {}); }, Qt::QueuedConnection);
    return;
  }
  Call<int>(
      [this, text, title, icon](std::function<void(int)> reply) {
        view_.OnEngineBox(text, title, icon, [reply] { reply(0); });
      },
      0);
}

void QtFrontEnd::DebugOutput(const std::string& text) {
  // This platform's debugger output: standard error, the bare text.
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void QtFrontEnd::FirmwareTaken(const FirmwareFacts& facts) {
  QMetaObject::invokeMethod(this, [this, facts] { view_.OnFirmwareTaken(facts); }, Qt::QueuedConnection);
}

void QtFrontEnd::DockIdentified(const DockReport& report) {
  QMetaObject::invokeMethod(this, [this, report] { view_.OnDockIdentified(report); }, Qt::QueuedConnection);
}

void QtFrontEnd::LoaderImei(const std::string& imei) {
  QMetaObject::invokeMethod(this, [this, imei] { view_.OnLoaderImei(imei); }, Qt::QueuedConnection);
}

void QtFrontEnd::ImageWritten(int32_t romType) {
  QMetaObject::invokeMethod(this, [this, romType] { view_.OnImageWritten(romType); }, Qt::QueuedConnection);
}

void QtFrontEnd::RunOnGuiThread(std::function<void()> task) {
  QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

}  // namespace corva::ui
