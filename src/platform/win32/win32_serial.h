// Serial ports through the Win32 communications API: a port thread per open port that opens
// and configures the port, then waits for line events (WaitCommEvent) and reads what is queued;
// overlapped writes on the caller's thread that give up on abort or time-out.
#pragma once

#include "platform/serial_link.h"

namespace corva::platform {
class PortDirectory;
}

namespace corva::platform::win32 {

class Win32SerialBackend final : public SerialBackend {
 public:
  explicit Win32SerialBackend(const PortDirectory* directory = nullptr) : directory_(directory) {}
  std::unique_ptr<SerialLink> Open(const PortSettings& settings, SerialLinkEvents& events) override;

 private:
  const PortDirectory* directory_;
};

}  // namespace corva::platform::win32
