// The serial driver's low-latency flag (ASYNC_LOW_LATENCY). A USB-serial converter holds what
// it receives for its latency timer before passing it on (16 ms by default on FTDI), and every
// reply the engine waits for pays that; with the flag the FTDI driver sets the timer to 1 ms.
// Drivers without the serial ioctls (pseudo-terminals, many others) refuse, and the port is
// used as it is.
#pragma once

#include <linux/serial.h>

namespace corva::platform {

// The two driver calls, a seam so tests can play a driver that accepts or refuses.
class SerialDriverCalls {
 public:
  virtual ~SerialDriverCalls() = default;
  // 0, or the errno of the refusal.
  virtual int GetSerialInfo(int fd, serial_struct* info) = 0;
  virtual int SetSerialInfo(int fd, const serial_struct& info) = 0;
};

// TIOCGSERIAL and TIOCSSERIAL on the descriptor.
SerialDriverCalls& SystemSerialDriverCalls();

// One open port's request: Enable after the open, Restore before the close.
class LowLatencyRequest {
 public:
  explicit LowLatencyRequest(SerialDriverCalls& calls) : calls_(calls) {}

  // Asks for low latency. 0 when the port has it now (set here or already on), else the errno
  // of the driver's refusal; the port is then left as it was.
  int Enable(int fd);
  // Clears the flag again if Enable set it; a port that had it already keeps it. Errors are
  // ignored: the device may be gone already.
  void Restore(int fd);

 private:
  SerialDriverCalls& calls_;
  bool changed_ = false;
};

}  // namespace corva::platform
