// The engine's front end in the Qt window. Every call comes from the engine thread: posts are
// queued to the GUI thread and return at once; the sends (PortSelected, Confirm, the engine's
// port setup, a box that must be acknowledged) queue the same way and block the engine thread
// until the GUI thread has answered, while the GUI thread itself never waits.
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>

#include <QObject>

#include "engine/front_end.h"
#include "ui_common/engine_link.h"

namespace corva::ui {

class QtFrontEnd final : public QObject, public FrontEnd {
  Q_OBJECT

 public:
  // Lives on the thread that creates it (the GUI thread); `view` must outlive it.
  explicit QtFrontEnd(EngineView& view);

  // The size of the image the run is on, read on the engine thread as each notification is
  // posted (0 when there is none), so that it goes with the notification.
  void SetImageBytesSource(std::function<uint64_t()> imageBytes) { imageBytes_ = std::move(imageBytes); }
  ~QtFrontEnd() override;

  void Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  void PortSelected(const std::string& port, int baud) override;
  int Confirm(const std::string& text, int stringId) override;
  bool RunPortSetup(PortChoice* choice) override;
  void ShowMessageBox(const std::string& text, const std::string& title, BoxIcon icon, bool wait) override;
  void DebugOutput(const std::string& text) override;
  void DockIdentified(const DockReport& report) override;
  void LoaderImei(const std::string& imei) override;
  void ImageWritten(int32_t romType) override;
  void FirmwareTaken(const FirmwareFacts& facts) override;

  // Runs `task` on the GUI thread, queued behind everything posted so far. Any thread.
  void RunOnGuiThread(std::function<void()> task);

  // Answers every waiting send with its fallback (No, Cancel) and makes later sends return that
  // at once: the window is going away and can no longer answer.
  void Shutdown();

 private:
  struct Waiter;
  // Runs `ask` on the GUI thread and blocks until it calls its reply (or Shutdown answers).
  template <class T>
  T Call(std::function<void(std::function<void(T)>)> ask, T fallback);

  EngineView& view_;
  std::function<uint64_t()> imageBytes_;
  std::mutex mutex_;
  bool shutdown_ = false;
  std::set<std::shared_ptr<Waiter>> waiting_;
};

}  // namespace corva::ui
