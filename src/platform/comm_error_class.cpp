#include "platform/comm_error_class.h"

#include <algorithm>

#include "platform/serial_link.h"

namespace corva::platform {

CommErrorClass ClassifyCommError(uint32_t code, bool portHasModemLines) {
  switch (code) {
    case 0:
    case syserr::kInvalidParameter:  // a wait the driver would not start; the port is fine
      return CommErrorClass::Ignore;
    case syserr::kOperationAborted:
      return portHasModemLines ? CommErrorClass::Gone : CommErrorClass::Ignore;
    case syserr::kFileNotFound:
    case syserr::kAccessDenied:
    case syserr::kNotReady:
    case syserr::kBadCommand:
    case syserr::kGenFailure:
    case syserr::kDevNotExist:
    case syserr::kDeviceNotConnected:
    case syserr::kDeviceRemoved:
      return CommErrorClass::Gone;
    default:
      return CommErrorClass::Transient;
  }
}

const char* CommErrorClassName(CommErrorClass c) {
  switch (c) {
    case CommErrorClass::Gone: return "gone";
    case CommErrorClass::Transient: return "transient";
    case CommErrorClass::Ignore: return "ignore";
  }
  return "?";
}

CommWaitAction CommErrorPolicy::OnWaitFailed(uint32_t code) {
  CommWaitAction action;
  if (gone_) {
    action.stop = true;
    return action;
  }
  const CommErrorClass kind = ClassifyCommError(code, modemLines_);
  if (kind == CommErrorClass::Gone) {
    gone_ = true;
    action.report = kCommErrorDeviceGone;
    action.stop = true;
    return action;
  }
  ++streak_;
  if (kind == CommErrorClass::Transient) ++transientStreak_;
  // The pause doubles while the failures go on, up to a second.
  const uint32_t base = kind == CommErrorClass::Transient ? kTransientPauseMs : kIgnorePauseMs;
  const int doublings = std::min(streak_ - 1, 7);
  action.pauseMs = std::min<uint32_t>(base << doublings, kLongestPauseMs);
  if (transientStreak_ >= kTransientReportAfter && !reported_) {
    reported_ = true;
    action.report = static_cast<int>(code);
  }
  return action;
}

void CommErrorPolicy::OnLinkWorked() {
  streak_ = 0;
  transientStreak_ = 0;
  reported_ = false;
}

}  // namespace corva::platform
