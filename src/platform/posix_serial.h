// Serial ports through termios: a port thread per open port that waits on the descriptor and a
// wake-up eventfd, reads what is queued and reports modem-line changes and hang-ups.
#pragma once

#include <termios.h>

#include "platform/serial_link.h"
#include "platform/serial_low_latency.h"

namespace corva::platform {

class PortDirectory;

class PosixSerialBackend final : public SerialBackend {
 public:
  // With a directory, a port name opens the device node the directory gives for it. The driver
  // calls are the system's unless a test passes its own.
  explicit PosixSerialBackend(const PortDirectory* directory = nullptr,
                              SerialDriverCalls& driver = SystemSerialDriverCalls())
      : directory_(directory), driver_(driver) {}
  std::unique_ptr<SerialLink> Open(const PortSettings& settings, SerialLinkEvents& events) override;

 private:
  const PortDirectory* directory_;
  SerialDriverCalls& driver_;
};

// The termios speed of a baud rate; B0 for a rate the ports do not offer.
speed_t TermiosSpeed(int baud);

}  // namespace corva::platform
