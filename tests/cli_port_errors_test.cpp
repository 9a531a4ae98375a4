// corvadock-cli --port with a port that cannot be used: the open's own reason ends the run at
// once (no retries), in the text and in the JSON result, exit status 3.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "strings/string_ids.h"
#include "support/cli_fixture.h"

namespace corva {
namespace {

struct CliPortErrors : test::CliProcessFixture {};

TEST_F(CliPortErrors, TheOpensOwnReasonDecidesAtOnce) {
  auto sim = StartSimulator();
  const std::string simPort = ports + "/corvadock";
  const std::string regular = dir.Write("notes.txt", {'h', 'i'});
  const std::string locked = dir.Write("locked", {'x'});
  chmod(locked.c_str(), 0);
  // Another program holds the simulator's port, as a terminal program would.
  const int holder = ::open(simPort.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(ioctl(holder, TIOCEXCL), 0);
  const bool root = geteuid() == 0;
  const struct {
    std::string port;
    int id;
    std::string reason;
  } cases[] = {
      {"/dev/ttyUSB-corva-none", IDS_PORT_NOT_FOUND, "is the dock plugged in? corvadock-cli --list-ports"},
      {"/dev/null", IDS_PORT_NOT_SERIAL, "This is not a serial port."},
      {regular, IDS_PORT_NOT_SERIAL, "This is not a serial port."},
      {dir.path(), IDS_PORT_NOT_SERIAL, "This is not a serial port."},
      // Root opens a file it may not read; everyone else is refused.
      {locked, root ? IDS_PORT_NOT_SERIAL : IDS_PORT_NO_PERMISSION, root ? "not a serial port" : "permission denied"},
      {simPort, IDS_PORT_IN_USE, "in use by another program"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    const auto start = std::chrono::steady_clock::now();
    const auto text = Cli({"--no-history", "--port", c.port, Stack("1.0.27")});
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 1.0);  // the described retries took 24 s
    EXPECT_EQ(text.status, 3) << text.out << text.err;
    const std::string result = "result " + std::to_string(c.id) + ": " + c.port + ": ";
    EXPECT_NE(text.out.find(result), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(c.reason), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("cable"), std::string::npos) << text.out;

    const auto json = Cli({"--json", "--no-history", "--port", c.port, Stack("1.0.27")});
    EXPECT_EQ(json.status, 3);
    const auto lines = JsonLines(json.out);
    ASSERT_FALSE(lines.empty());
    const auto& last = lines.back();
    EXPECT_EQ(last["type"].string, "result");
    EXPECT_EQ(last["id"].number, c.id);
    EXPECT_EQ(last["class"].string, "no-device");
    EXPECT_NE(last["text"].string.find(c.reason), std::string::npos) << last["text"].string;
  }
  // The port in use names the program that holds it: this test's own process.
  const auto busy = Cli({"--no-history", "--port", simPort, Stack("1.0.27")});
  EXPECT_NE(busy.out.find("(pid " + std::to_string(getpid()) + ")"), std::string::npos) << busy.out;
  ioctl(holder, TIOCNXCL);  // the mode outlives the descriptor while the simulator keeps the terminal
  close(holder);
  // Let go, the same port works.
  const auto run = Cli({"--no-history", "--port", simPort, Stack("1.0.27")});
  EXPECT_EQ(run.status, 0) << run.out;
}

}  // namespace
}  // namespace corva
