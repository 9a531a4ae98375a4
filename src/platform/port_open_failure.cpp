#include "platform/port_open_failure.h"

#include <cerrno>
#include <cstring>

namespace corva::platform {

PortOpenFailure LinuxOpenFailure(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return PortOpenFailure::NoSuchPort;
    case ENOTTY:  // a regular file or a device without a terminal: tcgetattr refuses it
    case EISDIR:
      return PortOpenFailure::NotASerialPort;
    case EBUSY:  // held in exclusive mode (TIOCEXCL) by another program
      return PortOpenFailure::InUse;
    case EACCES:
    case EPERM:
    case EROFS:
      return PortOpenFailure::NoPermission;
    default:
      // ENXIO, ENODEV, EIO, EAGAIN, EINTR...: the node is there and its device is arriving,
      // leaving or busy for a moment.
      return PortOpenFailure::Passing;
  }
}

PortOpenFailure WindowsOpenFailure(uint32_t error) {
  switch (error) {
    case 2:    // ERROR_FILE_NOT_FOUND: no COM port by that name
    case 3:    // ERROR_PATH_NOT_FOUND
    case 123:  // ERROR_INVALID_NAME
    case 161:  // ERROR_BAD_PATHNAME
      return PortOpenFailure::NoSuchPort;
    case 1:    // ERROR_INVALID_FUNCTION: GetCommState on a device that is no serial port
    case 50:   // ERROR_NOT_SUPPORTED
      return PortOpenFailure::NotASerialPort;
    case 5:    // ERROR_ACCESS_DENIED: a COM port another program has open
    case 32:   // ERROR_SHARING_VIOLATION
    case 170:  // ERROR_BUSY
      return PortOpenFailure::InUse;
    default:
      // ERROR_GEN_FAILURE, ERROR_NOT_READY, ERROR_DEVICE_NOT_CONNECTED, ERROR_SEM_TIMEOUT...: the
      // driver is still setting the port up, or the device is leaving.
      return PortOpenFailure::Passing;
  }
}

PortOpenFailure OpenFailureOf(int error) {
#ifdef _WIN32
  return WindowsOpenFailure(static_cast<uint32_t>(error));
#else
  return LinuxOpenFailure(error);
#endif
}

const char* PortOpenFailureName(PortOpenFailure failure) {
  switch (failure) {
    case PortOpenFailure::Passing: return "passing";
    case PortOpenFailure::NoSuchPort: return "no-such-port";
    case PortOpenFailure::NotASerialPort: return "not-a-serial-port";
    case PortOpenFailure::InUse: return "in-use";
    case PortOpenFailure::NoPermission: return "no-permission";
  }
  return "passing";
}

std::string ErrnoText(int error) {
#ifdef _WIN32
  return "error " + std::to_string(error);
#else
  const char* name = strerrordesc_np(error) ? strerrorname_np(error) : nullptr;
  if (!name) return "error " + std::to_string(error);
  return std::string(name) + " (" + strerrordesc_np(error) + ")";
#endif
}

}  // namespace corva::platform
