/*
 * Switches a serial driver's low-latency flag on for an open port and back off, with changed_
 * telling Restore whether the flag is this request's to clear.
 */
#include "platform/serial_low_latency.h"

#include <sys/ioctl.h>

#include <cerrno>

namespace corva::platform {

namespace {

class SystemCalls final : public SerialDriverCalls {
 public:
  int GetSerialInfo(int fd, serial_struct* info) override {
    return ioctl(fd, TIOCGSERIAL, info) == 0 ? 0 : errno;
  }
  int SetSerialInfo(int fd, const serial_struct& info) override {
    return ioctl(fd, TIOCSSERIAL, &info) == 0 ? 0 : errno;
  }
};

}  // namespace

SerialDriverCalls& SystemSerialDriverCalls() {
  // The object holds no state, so all callers can share it.
  static SystemCalls calls;
  return calls;
}

int LowLatencyRequest::Enable(int fd) {
  // Reset first, so a refusal below leaves Restore with nothing to undo.
  changed_ = false;
  serial_struct info{};
  if (const int error = calls_.GetSerialInfo(fd, &info); error != 0) return error;
  // changed_ stays false here, so Restore leaves a flag that was already on.
  if (info.flags & ASYNC_LOW_LATENCY) return 0;
  info.flags |= ASYNC_LOW_LATENCY;
  if (const int error = calls_.SetSerialInfo(fd, info); error != 0) return error;
  changed_ = true;
  return 0;
}

void LowLatencyRequest::Restore(int fd) {
  if (!changed_) return;
  changed_ = false;
  // Read again rather than write back the old record: only the one flag is ours to put back.
  serial_struct info{};
  if (calls_.GetSerialInfo(fd, &info) != 0) return;
  info.flags &= ~ASYNC_LOW_LATENCY;
  calls_.SetSerialInfo(fd, info);
}

}  // namespace corva::platform
