// The platform side of a serial port: opening and configuring it, moving bytes, modem lines.
// CCom (src/serial) stands on top of this and keeps the receive ring and the notifications.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace corva::platform {

struct PortSettings {
  std::string name;  // "/dev/..." as given, or a bare name that gets "/dev/" in front
  int baud = 115200;
  uint8_t byteSize = 8;
  std::string parity = "NONE";  // "NONE", "EVEN", "ODD"; anything else leaves the driver's setting
  int stopBits = 1;  // 1 or 2; anything else leaves the driver's setting
};

// What a link reports. Calls may come from the link's own thread.
class SerialLinkEvents {
 public:
  virtual ~SerialLinkEvents() = default;
  // The outcome of the open: 0, or the system error code (errno).
  virtual void OnOpenResult(int error) = 0;
  // How many received bytes the receiver can take now; the link reads no more than that and
  // waits for RoomAvailable when it is 0 (the rest stays queued in the kernel).
  virtual size_t ReceiveRoom() const = 0;
  virtual void OnReceived(const uint8_t* data, size_t size) = 0;
  virtual void OnDsrChange(bool on) = 0;
  virtual void OnCtsChange(bool on) = 0;
  // Waiting for line events failed. kCommErrorDeviceGone: the device dropped off the bus; it is
  // reported once and the link reads no more. Any other code: a failure that went on (see
  // CommErrorPolicy in comm_error_class.h), reported once until the link works again.
  virtual void OnCommError(int code) = 0;
  // An error line of the port layer for the engine's log.
  virtual void OnLinkLog(const std::string& text) = 0;
};

class SerialLink {
 public:
  virtual ~SerialLink() = default;
  virtual bool IsOpen() const = 0;
  // Writes all bytes or fails; blocks the caller until done, failed, aborted or `timeoutMs`.
  virtual bool Write(const uint8_t* data, size_t size, size_t* written, uint32_t timeoutMs) = 0;
  virtual void AbortWrite() = 0;
  // Changes the line speed of the open port and discards both queues. 0 or an error code.
  virtual int SetBaudRate(int baud) = 0;
  // The receiver made room after a cut: resume reading if the link had stopped.
  virtual void RoomAvailable() = 0;
  // Stops the link's thread (never closing a descriptor another thread still waits on) and
  // closes the port. Safe when already closed and while the open is still in progress.
  virtual void Close() = 0;
};

class SerialBackend {
 public:
  virtual ~SerialBackend() = default;
  // Starts opening the port; the outcome arrives later through events.OnOpenResult.
  virtual std::unique_ptr<SerialLink> Open(const PortSettings& settings, SerialLinkEvents& events) = 0;
};

// The device a port name opens. Linux: as given when it begins with '/', else under /dev/.
// Windows: the name in the device namespace ("\\.\COM12"); a name that begins with a backslash
// is used unchanged.
std::string SerialDevicePath(const std::string& name);

// errno values the engine reads by their Windows meaning.
constexpr int kCommErrorDeviceGone = 5;  // "access denied": the device dropped off the bus

}  // namespace corva::platform
