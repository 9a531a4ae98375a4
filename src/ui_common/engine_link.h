// The two sides of a window's meeting with the engine, shared by the Qt and the Windows window.
//
// EngineLink: what the window asks of the engine (requests, the two direct calls of an idle
// engine, the port list, the end of the thread). EngineView: what the engine's notifications do
// in the Qt window, always called on the GUI thread; the two sends and the engine's own dialogs
// answer through a callback, so the GUI thread never waits for the user.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/front_end.h"

namespace corva::ui {

class EngineLink {
 public:
  virtual ~EngineLink() = default;
  // Posts WM_USER_START_UPGRADE, WM_USER_LOG_WINDOW, WM_USER_LOG_DEBUG_ECHO or WM_CLOSE.
  virtual void Post(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
  // The direct calls into the worker; only while no run is active.
  virtual void SetFilePath(const std::string& path) = 0;
  virtual void SelectPort(const std::string& port, int baud) = 0;
  // The serial ports the port setup dialog offers.
  virtual std::vector<std::string> SerialPorts() const = 0;
  // Waits for the engine thread to end (after WM_USER_WORKER_EXITED).
  virtual void Join() = 0;

  // What the engine's log has shown since the last WM_USER_START_UPGRADE: a port refused for lack
  // of permission, and the dock told to switch into its loader (or the module into its upgrade
  // mode). Safe to read on the GUI thread while the engine runs.
  virtual bool PortPermissionDenied() const = 0;
  virtual bool LoaderSwitchSent() const = 0;
  // Whether the converter is on the bus without a serial port (another driver holds it).
  virtual bool ConverterWithoutPort() const { return false; }
  // Runs `then` on the GUI thread once the engine has finished what it is doing now, so that
  // every notification it posts meanwhile (a success message after the controls came back)
  // arrives first. Not run when the engine thread has ended.
  virtual void AfterEngineTurn(std::function<void()> then) { then(); }
  // The USB serial number of the converter behind a port; empty when the system gives none.
  virtual std::string PortUsbSerial(const std::string& port) const { return {}; }
};

// What the engine's thread knew as it posted a notification. A download's rate is measured
// between the times the engine made its reports: the times the window gets to them say only how
// fast it caught up when it was busy.
struct PostFacts {
  std::chrono::steady_clock::time_point posted;
  uint64_t imageBytes = 0;  // the size of the image the run was on; 0 when not known
};

class EngineView {
 public:
  virtual ~EngineView() = default;
  // A posted notification (WM_USER_WORKER_READY ... WM_USER_WORKER_EXITED).
  virtual void OnEngineMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
  // The same with what the engine knew as it posted it.
  virtual void OnPostedMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, const PostFacts&) {
    OnEngineMessage(message, wParam, lParam);
  }
  // WM_USER_PORT_SELECTED.
  virtual void OnPortSelected(const std::string& port, int baud) = 0;
  // WM_USER_CONFIRM: `answer` gets IDYES or IDNO.
  virtual void OnConfirm(const std::string& text, int stringId, std::function<void(int)> answer) = 0;
  // The engine's own port setup (WM_USER_PORT_SETUP): nullopt on Cancel.
  virtual void OnPortSetupRequest(std::function<void(std::optional<PortChoice>)> done) = 0;
  // A message box of the engine's; `done` runs when the user has closed it.
  virtual void OnEngineBox(const std::string& text, const std::string& title, BoxIcon icon,
                           std::function<void()> done) = 0;
  // The dock found and the run's plan, before the loader switch (or when the run stops first).
  virtual void OnDockIdentified(const DockReport& report) = 0;
  // The loader's setup response named the dock; an image is on the dock (in the order written).
  virtual void OnLoaderImei(const std::string& imei) {}
  virtual void OnImageWritten(int32_t romType) {}
  // The firmware file as the engine took it in at Start (its checksum, its signature's verdict,
  // the line a refusal of it adds under the message).
  virtual void OnFirmwareTaken(const FirmwareFacts& facts) {}
};

}  // namespace corva::ui
