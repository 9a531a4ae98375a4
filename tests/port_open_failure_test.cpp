// What a failed open of a port means, by the system's error code (Linux errno values and Windows
// error codes, the latter shown by this table alone), and when it ends a run at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/port_open_failure.h"
#include "platform/system.h"
#include "serial/connection_rules.h"
#include "strings/string_ids.h"
#include "support/temp_dir.h"

namespace corva {
namespace {

using platform::PortOpenFailure;
using F = PortOpenFailure;

TEST(PortOpenFailure, LinuxErrnoValues) {
  const struct {
    int error;
    const char* name;
    F failure;
  } cases[] = {
      {ENOENT, "ENOENT: no such node (/dev/ttyUSB9)", F::NoSuchPort},
      {ENOTDIR, "ENOTDIR: a path through a file", F::NoSuchPort},
      {ENAMETOOLONG, "ENAMETOOLONG", F::NoSuchPort},
      {ELOOP, "ELOOP: a link that loops", F::NoSuchPort},
      {ENOTTY, "ENOTTY: a regular file or /dev/null refuses tcgetattr", F::NotASerialPort},
      {EISDIR, "EISDIR: a folder", F::NotASerialPort},
      {EBUSY, "EBUSY: held in exclusive mode by another program", F::InUse},
      {EACCES, "EACCES: not in the dialout group", F::NoPermission},
      {EPERM, "EPERM", F::NoPermission},
      {EROFS, "EROFS", F::NoPermission},
      {ENXIO, "ENXIO: a node whose device is not there yet", F::Passing},
      {ENODEV, "ENODEV", F::Passing},
      {EIO, "EIO: a converter still starting", F::Passing},
      {EAGAIN, "EAGAIN", F::Passing},
      {EINTR, "EINTR", F::Passing},
      {EINVAL, "EINVAL: a rate the driver refuses", F::Passing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(platform::PortOpenFailureName(platform::LinuxOpenFailure(c.error)),
                 platform::PortOpenFailureName(c.failure));
  }
}

TEST(PortOpenFailure, WindowsErrorCodes) {
  const struct {
    uint32_t error;
    const char* name;
    F failure;
  } cases[] = {
      {2, "ERROR_FILE_NOT_FOUND: no COM9", F::NoSuchPort},
      {3, "ERROR_PATH_NOT_FOUND", F::NoSuchPort},
      {123, "ERROR_INVALID_NAME", F::NoSuchPort},
      {161, "ERROR_BAD_PATHNAME", F::NoSuchPort},
      {1, "ERROR_INVALID_FUNCTION: GetCommState on a device that is no serial port", F::NotASerialPort},
      {50, "ERROR_NOT_SUPPORTED", F::NotASerialPort},
      {5, "ERROR_ACCESS_DENIED: another program has the COM port open", F::InUse},
      {32, "ERROR_SHARING_VIOLATION", F::InUse},
      {170, "ERROR_BUSY", F::InUse},
      {31, "ERROR_GEN_FAILURE: the driver still starting", F::Passing},
      {21, "ERROR_NOT_READY", F::Passing},
      {121, "ERROR_SEM_TIMEOUT", F::Passing},
      {1167, "ERROR_DEVICE_NOT_CONNECTED", F::Passing},
      {87, "ERROR_INVALID_PARAMETER: a rate the driver refuses", F::Passing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(platform::PortOpenFailureName(platform::WindowsOpenFailure(c.error)),
                 platform::PortOpenFailureName(c.failure));
  }
}

TEST(PortOpenFailure, OnlyAChosenPortBeforeTheDockAnsweredEndsTheRunAtOnce) {
  const struct {
    const char* name;
    F failure;
    bool chosen, reported, switching;
    int message;
  } cases[] = {
      {"no such port, chosen", F::NoSuchPort, true, false, false, IDS_PORT_NOT_FOUND},
      {"not a serial port, chosen", F::NotASerialPort, true, false, false, IDS_PORT_NOT_SERIAL},
      {"in use, chosen", F::InUse, true, false, false, IDS_PORT_IN_USE},
      {"no permission, chosen", F::NoPermission, true, false, false, IDS_PORT_NO_PERMISSION},
      {"a passing failure gets the retries", F::Passing, true, false, false, 0},
      {"a port of the search has others beside it", F::NoSuchPort, false, false, false, 0},
      {"the dock answered: its port comes back between images", F::NoSuchPort, true, true, false, 0},
      {"the loader switch: the port vanishes and comes back", F::NoSuchPort, true, false, true, 0},
      {"in use during the switch", F::InUse, true, false, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChosenPortRefusal(c.failure, c.chosen, c.reported, c.switching), c.message);
  }
}

TEST(PortOpenFailure, ErrnoTextNamesTheError) {
  EXPECT_EQ(platform::ErrnoText(ENOENT), "ENOENT (No such file or directory)");
  EXPECT_EQ(platform::ErrnoText(EBUSY), "EBUSY (Device or resource busy)");
  EXPECT_EQ(platform::ErrnoText(987654), "error 987654");
}

// The programs that hold a device are named from /proc: here a child process of the test's own.
TEST(ProgramsUsing, NamesAnotherProcessThatHoldsTheFileAndNotThisOne) {
  test::TempDir dir;
  const std::string path = dir / "device";
  close(::open(path.c_str(), O_CREAT | O_WRONLY, 0600));
  const int mine = ::open(path.c_str(), O_RDONLY);  // this process's own descriptor is left out
  ASSERT_GE(mine, 0);
  EXPECT_TRUE(platform::ProgramsUsing(path).empty());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    [[maybe_unused]] ssize_t n = write(ready[1], "x", 1);
    pause();
    _exit(fd >= 0 ? 0 : 1);
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  const auto programs = platform::ProgramsUsing(path);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  close(mine);
  ASSERT_EQ(programs.size(), 1u);
  EXPECT_NE(programs[0].find("(pid " + std::to_string(child) + ")"), std::string::npos) << programs[0];
  EXPECT_TRUE(platform::ProgramsUsing(dir / "nothing-there").empty());
}

}  // namespace
}  // namespace corva
