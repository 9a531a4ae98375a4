// The front end's side of the message contract: what the engine posts and sends to the main
// window, and the few things the engine asks of the window system (its own port dialog, questions
// and message boxes). The Qt window, the command line and the tests each implement it.
//
// Every call comes from the engine thread.
#pragma once

#include <cstdint>
#include <string>

#include "engine/dock_report.h"
#include "firmware/firmware_file.h"

namespace corva {

enum class BoxIcon { Information, Warning, Error, Question };

struct PortChoice {
  std::string port;  // the chosen port name, e.g. ttyUSB0 or /dev/serial/by-id/...
  std::string baud;  // "115200" or "460800"
};

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // A posted notification: WM_USER_WORKER_READY, WM_USER_END, WM_USER_PROG_SETUP,
  // WM_USER_PROG_PROC, WM_USER_BTN_CTRL, WM_USER_STATIC_LOG_CTRL or WM_USER_WORKER_EXITED.
  // Must not block: the engine goes on at once.
  virtual void Post(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;

  // WM_USER_PORT_SELECTED (sent): the port and speed the engine will use.
  virtual void PortSelected(const std::string& port, int baud) = 0;

  // WM_USER_CONFIRM (sent): a yes/no question, given as a text or, when `text` is empty, as a
  // string id. Returns IDYES (6) or IDNO (7).
  virtual int Confirm(const std::string& text, int stringId) = 0;

  // The port setup dialog of WM_USER_PORT_SETUP, shown modally. False on Cancel.
  virtual bool RunPortSetup(PortChoice* choice) = 0;

  // A top-most message box from the engine. With `wait` the engine thread waits for OK (the
  // battery notice of the transfer); without it the box must not block the engine (cable lost).
  virtual void ShowMessageBox(const std::string& text, const std::string& title, BoxIcon icon, bool wait) = 0;

  // The debug output channel that the log window echoes to when the echo is on.
  virtual void DebugOutput(const std::string& text) = 0;

  // What the engine found and will do: once per run, before the loader switch, or when the run
  // stops before it (a refusal). Must not block. Front ends that do not show it need not override.
  virtual void DockIdentified(const DockReport& report) { (void)report; }

  // The loader's setup response named the dock: its IMEI as the log shows it ("unknown IMEI" when
  // the dock gave none). Must not block.
  virtual void LoaderImei(const std::string& imei) { (void)imei; }

  // The firmware file of a Start, as it was taken in: its checksum, its signature's verdict and,
  // when the run refuses it for what it is, the line that follows the refusal's message (the file
  // and the reason). Once per Start with a file, before any message of that Start. Must not block.
  virtual void FirmwareTaken(const FirmwareFacts& facts) { (void)facts; }

  // An image is on the dock: its loader finished it (stack, bootloader) or the module reported
  // the new version (RM5200_ROM_TYPE). In the order the run writes them. Must not block.
  virtual void ImageWritten(int32_t romType) { (void)romType; }
};

}  // namespace corva
