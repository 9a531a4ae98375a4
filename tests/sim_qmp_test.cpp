// The simulator's USB ports in a QEMU guest, against a scripted stand-in for QEMU's machine
// protocol on a Unix socket: the commands of a plug and an unplug, in order, and the answers
// that must stop them.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/thread_event_loop.h"
#include "sim/pty_port.h"
#include "sim/qmp_usb_port.h"

namespace corva::sim {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// One client at a time, as QEMU serves its socket: a greeting, then every command answered
// (with an error for the ones named in `refuse`), and DEVICE_DELETED after a device_del, behind
// an unrelated event.
class FakeQmp {
 public:
  explicit FakeQmp(std::vector<std::string> refuse = {}) : refuse_(std::move(refuse)) {
    path_ = (fs::temp_directory_path() / ("corva-qmp-" + std::to_string(getpid()) + ".sock")).string();
    unlink(path_.c_str());
    listen_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listen_, 1);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeQmp() {
    shutdown(listen_, SHUT_RDWR);
    if (client_ >= 0) shutdown(client_, SHUT_RDWR);
    thread_.join();
    close(listen_);
    if (client_ >= 0) close(client_);
    unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  std::vector<json> Commands() {
    std::lock_guard lock(mutex_);
    return commands_;
  }

 private:
  void Send(const json& message) {
    const std::string text = message.dump() + "\r\n";
    (void)!write(client_, text.data(), text.size());
  }
  void Serve() {
    client_ = accept(listen_, nullptr, nullptr);
    if (client_ < 0) return;
    Send({{"QMP", {{"version", {}}, {"capabilities", json::array()}}}});
    std::string buffer;
    char chunk[1024];
    for (;;) {
      const ssize_t n = read(client_, chunk, sizeof chunk);
      if (n <= 0) return;
      buffer.append(chunk, static_cast<size_t>(n));
      for (size_t newline; (newline = buffer.find('\n')) != std::string::npos;) {
        const json request = json::parse(buffer.substr(0, newline));
        buffer.erase(0, newline + 1);
        const std::string command = request["execute"];
        {
          std::lock_guard lock(mutex_);
          commands_.push_back(request);
        }
        if (std::find(refuse_.begin(), refuse_.end(), command) != refuse_.end()) {
          Send({{"error", {{"class", "GenericError"}, {"desc", "Duplicate device ID"}}}});
          continue;
        }
        Send({{"return", json::object()}});
        if (command == "device_del") {
          Send({{"event", "NIC_RX_FILTER_CHANGED"}, {"data", json::object()}});
          Send({{"event", "DEVICE_DELETED"}, {"data", {{"device", request["arguments"]["id"]}}}});
        }
      }
    }
  }

  std::vector<std::string> refuse_;
  std::string path_;
  int listen_ = -1;
  int client_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<json> commands_;
};

std::vector<std::string> Names(const std::vector<json>& commands) {
  std::vector<std::string> names;
  for (const auto& c : commands) names.push_back(c["execute"]);
  return names;
}

// A dock's port on the stand-in QEMU, connected.
struct QmpPortFixture : ::testing::Test {
  void SetUp() override {
    folder = fs::temp_directory_path() / ("corva-qmp-ports-" + std::to_string(getpid()));
    fs::create_directories(folder);
  }
  void TearDown() override {
    port.reset();
    pty.reset();
    fs::remove_all(folder);
  }
  // Connects to `qemu` and makes the port on it.
  void Plug(FakeQmp& qemu) {
    std::string why;
    ASSERT_TRUE(client.Connect(qemu.path(), std::chrono::seconds(5), &why)) << why;
    pty = std::make_unique<PtyPort>(loop, folder.string(), "dock1", false);
    port = std::make_unique<QmpUsbPort>(*pty, client, plug, false);
  }
  fs::path folder;
  platform::ThreadEventLoop loop;  // never run: nothing is written to the terminals
  const UsbPlug plug{"dock1", "xhci.0", 3, "CRVD0003"};
  QmpClient client;
  std::unique_ptr<PtyPort> pty;
  std::unique_ptr<QmpUsbPort> port;
};

// A re-enumerating reboot: the converter leaves the guest before its line is removed, and comes
// back on the same USB port with the same serial number, its line on the new terminal.
TEST_F(QmpPortFixture, PlugAndUnplugInOrder) {
  FakeQmp qemu;
  ASSERT_NO_FATAL_FAILURE(Plug(qemu));

  port->Appear();
  ASSERT_EQ(port->lastError(), "");
  const std::string firstTerminal = pty->slavePath();
  port->Vanish();
  EXPECT_EQ(port->lastError(), "");
  EXPECT_EQ(pty->slavePath(), "");
  port->Appear();
  port->Vanish();

  const auto commands = qemu.Commands();
  EXPECT_EQ(Names(commands), (std::vector<std::string>{"qmp_capabilities", "chardev-add", "device_add", "device_del",
                                                       "chardev-remove", "chardev-add", "device_add", "device_del",
                                                       "chardev-remove"}));
  ASSERT_GE(commands.size(), 5u);
  EXPECT_EQ(commands[1]["arguments"],
            json({{"id", "dock1-line"}, {"backend", {{"type", "serial"}, {"data", {{"device", firstTerminal}}}}}}));
  EXPECT_EQ(commands[2]["arguments"], json({{"driver", "usb-serial"},
                                            {"id", "dock1"},
                                            {"chardev", "dock1-line"},
                                            {"bus", "xhci.0"},
                                            {"port", "3"},
                                            {"serial", "CRVD0003"}}));
  EXPECT_EQ(commands[3]["arguments"], json({{"id", "dock1"}}));
  EXPECT_EQ(commands[4]["arguments"], json({{"id", "dock1-line"}}));
  EXPECT_EQ(commands[6]["arguments"], commands[2]["arguments"]);
}

// A refusal stops the plug there and is said; a converter that was never plugged in is not
// unplugged.
TEST_F(QmpPortFixture, ARefusalIsSaidAndStopsThePlug) {
  FakeQmp qemu({"chardev-add"});
  ASSERT_NO_FATAL_FAILURE(Plug(qemu));
  port->Appear();
  EXPECT_EQ(port->lastError(), "dock1: chardev-add: Duplicate device ID");
  port->Vanish();
  EXPECT_EQ(Names(qemu.Commands()), (std::vector<std::string>{"qmp_capabilities", "chardev-add"}));
}

// No QEMU behind the socket: the connection gives up within its time and says where.
TEST(QmpClient, NoQemuIsSaidInTime) {
  QmpClient client;
  std::string why;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.Connect("/nonexistent/qmp.sock", std::chrono::milliseconds(300), &why));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_NE(why.find("/nonexistent/qmp.sock"), std::string::npos) << why;
}

}  // namespace
}  // namespace corva::sim
