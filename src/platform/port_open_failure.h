// What a failed open of a serial port means, by the system's own error code: a port that cannot
// be opened this way at all (it does not exist, is no serial port, is another program's, or is
// not allowed to this user) or a failure that may pass (a device that is just arriving). Plain
// numbers, so both systems' tables are tested on every system.
#pragma once

#include <cstdint>
#include <string>

namespace corva::platform {

enum class PortOpenFailure {
  Passing,         // the port exists and may open in a moment: try again as usual
  NoSuchPort,      // no device by that name
  NotASerialPort,  // something else by that name (a file, a folder, a terminal-less device)
  InUse,           // another program has it open
  NoPermission,    // this user may not open it
};

// From an errno value of open(2) or of the terminal calls that configure the port.
PortOpenFailure LinuxOpenFailure(int error);
// From a system error code of CreateFileW or of the calls that configure the port.
PortOpenFailure WindowsOpenFailure(uint32_t error);
// From the error code this system's serial ports report.
PortOpenFailure OpenFailureOf(int error);

// "passing", "no-such-port", "not-a-serial-port", "in-use", "no-permission".
const char* PortOpenFailureName(PortOpenFailure failure);

// A Linux errno value as the log shows it: its name and its text, "ENOENT (No such file or
// directory)"; a number the C library does not know as "error 4242".
std::string ErrnoText(int error);

}  // namespace corva::platform
