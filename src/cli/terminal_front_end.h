// The command line's side of the message contract. Called on the engine thread; it turns every
// notification into an event for the terminal's own loop on the main thread, with what the
// terminal needs to know of the engine at that moment (read there, on the engine thread).
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "engine/front_end.h"
#include "platform/event_loop.h"

namespace corva {
class CUpgradeWorker;
}

namespace corva::cli {

constexpr uint32_t kEvent = 1;       // a posted notification (payload: Event)
constexpr uint32_t kQuestion = 2;    // a yes/no question (payload: Question), sent
constexpr uint32_t kNotice = 3;      // an engine message box (payload: std::string)
constexpr uint32_t kReport = 4;      // the dock's report (payload: DockReport)
constexpr uint32_t kImei = 5;        // the loader's IMEI (payload: std::string)
constexpr uint32_t kImageWritten = 6;  // an image is on the dock (wParam: its ROM type)
constexpr uint32_t kFirmware = 7;    // the firmware file as the run took it in (payload: FirmwareFacts)

struct Event {
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  // Taken from the worker when the notification was posted.
  bool engineIdle = false;
  int32_t romType = 0;
  int imagesLeft = 0;  // after the one starting now
  uint64_t imageSize = 0;
  // When the engine posted it: a download's rate is measured between these.
  std::chrono::steady_clock::time_point posted;
};

struct Question {
  std::string text;
  int stringId = 0;
};

class TerminalFrontEnd final : public FrontEnd {
 public:
  // `answer`: IDYES or IDNO to answer every question without asking, 0 to ask.
  TerminalFrontEnd(platform::EventLoop& mainLoop, platform::MessageTarget& session, int answer)
      : mainLoop_(mainLoop), session_(session), answer_(answer) {}

  void SetWorker(CUpgradeWorker* worker) { worker_.store(worker); }
  // The engine reported a dock whose loader switch follows (set on the engine thread, before the
  // report reaches the terminal's loop): a run stopped in between was stopped while writing.
  bool loaderSwitchAnnounced() const { return loaderSwitchAnnounced_.load(); }

  void Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  void PortSelected(const std::string& port, int baud) override {}
  int Confirm(const std::string& text, int stringId) override;
  bool RunPortSetup(PortChoice* choice) override { return false; }
  void ShowMessageBox(const std::string& text, const std::string& title, BoxIcon icon, bool wait) override;
  void DebugOutput(const std::string& text) override;
  void DockIdentified(const DockReport& report) override;
  void LoaderImei(const std::string& imei) override;
  void ImageWritten(int32_t romType) override;
  void FirmwareTaken(const FirmwareFacts& facts) override;

 private:
  platform::EventLoop& mainLoop_;
  platform::MessageTarget& session_;
  int answer_;
  std::atomic<CUpgradeWorker*> worker_{nullptr};
  std::atomic<bool> loaderSwitchAnnounced_{false};
};

}  // namespace corva::cli
