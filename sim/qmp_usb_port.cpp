#include "sim/qmp_usb_port.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

namespace corva::sim {

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// QEMU under software emulation on a loaded machine answers in milliseconds, but a busy guest
// can hold its main loop for a while: generous, still bounded.
constexpr auto kCommandTimeout = std::chrono::seconds(20);

std::string ErrorText(const json& error) {
  if (!error.is_object()) return error.dump();
  const std::string desc = error.value("desc", std::string());
  return desc.empty() ? error.dump() : desc;
}

}  // namespace

QmpClient::~QmpClient() {
  if (fd_ >= 0) close(fd_);
}

bool QmpClient::Connect(const std::string& socketPath, std::chrono::milliseconds timeout, std::string* why) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath.size() >= sizeof address.sun_path) {
    *why = socketPath + ": the socket's path is too long";
    return false;
  }
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  // QEMU makes its socket as it starts: retried until it is there, within the time given.
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
      *why = std::string("socket: ") + std::strerror(errno);
      return false;
    }
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    const int error = errno;
    close(fd_);
    fd_ = -1;
    if (Clock::now() >= deadline) {
      *why = socketPath + ": " + std::strerror(error);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  json greeting;
  if (!Read(&greeting, deadline + kCommandTimeout, why)) return false;
  if (!greeting.contains("QMP")) {
    *why = socketPath + ": not QEMU's machine protocol: " + greeting.dump();
    return false;
  }
  return Execute("qmp_capabilities", json::object(), kCommandTimeout, why);
}

bool QmpClient::Read(json* message, Clock::time_point deadline, std::string* why) {
  for (;;) {
    const auto newline = buffer_.find('\n');
    if (newline != std::string::npos) {
      const std::string line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      if (line.find_first_not_of(" \r\t") == std::string::npos) continue;
      *message = json::parse(line, nullptr, false);
      if (message->is_discarded()) {
        *why = "QEMU sent what is not JSON: " + line;
        return false;
      }
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      *why = "QEMU did not answer in time";
      return false;
    }
    pollfd fd{fd_, POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char chunk[4096];
    const ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *why = n == 0 ? "QEMU closed its machine protocol socket" : std::string("read: ") + std::strerror(errno);
      return false;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

bool QmpClient::Execute(const std::string& command, const json& arguments, std::chrono::milliseconds timeout,
                        std::string* why) {
  if (fd_ < 0) {
    *why = "not connected to QEMU";
    return false;
  }
  json request = {{"execute", command}};
  if (!arguments.empty()) request["arguments"] = arguments;
  const std::string text = request.dump() + "\n";
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *why = command + ": " + std::strerror(errno);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    json answer;
    if (!Read(&answer, deadline, why)) {
      *why = command + ": " + *why;
      return false;
    }
    if (answer.contains("event")) {
      events_.push_back(std::move(answer));
      continue;
    }
    if (answer.contains("error")) {
      *why = command + ": " + ErrorText(answer["error"]);
      return false;
    }
    return answer.contains("return");
  }
}

bool QmpClient::WaitForDeviceDeleted(const std::string& id, std::chrono::milliseconds timeout, std::string* why) {
  auto isIt = [&id](const json& event) {
    return event.value("event", std::string()) == "DEVICE_DELETED" && event.contains("data") &&
           event["data"].value("device", std::string()) == id;
  };
  for (auto it = events_.begin(); it != events_.end(); ++it) {
    if (isIt(*it)) {
      events_.erase(it);
      return true;
    }
  }
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    json message;
    if (!Read(&message, deadline, why)) {
      *why = "DEVICE_DELETED of " + id + ": " + *why;
      return false;
    }
    if (isIt(message)) return true;
    if (message.contains("event")) events_.push_back(std::move(message));
  }
}

std::vector<std::pair<std::string, json>> UnplugCommands(const UsbPlug& plug) {
  return {{"device_del", {{"id", plug.id}}}, {"chardev-remove", {{"id", plug.id + "-line"}}}};
}

std::vector<std::pair<std::string, json>> PlugCommands(const UsbPlug& plug, const std::string& terminal) {
  return {{"chardev-add",
           {{"id", plug.id + "-line"}, {"backend", {{"type", "serial"}, {"data", {{"device", terminal}}}}}}},
          {"device_add",
           {{"driver", "usb-serial"},
            {"id", plug.id},
            {"chardev", plug.id + "-line"},
            {"bus", plug.bus},
            {"port", std::to_string(plug.port)},
            {"serial", plug.serial}}}};
}

bool QmpUsbPort::Run(const std::vector<std::pair<std::string, json>>& commands) {
  for (const auto& [command, arguments] : commands) {
    std::string why;
    const auto start = Clock::now();
    if (!qmp_.Execute(command, arguments, kCommandTimeout, &why) ||
        (command == "device_del" && !qmp_.WaitForDeviceDeleted(plug_.id, kCommandTimeout, &why))) {
      error_ = plug_.id + ": " + why;
      std::fprintf(stderr, "%s\n", error_.c_str());
      return false;
    }
    if (verbose_) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      std::fprintf(stderr, "%s: %s %s (%lld ms)\n", plug_.id.c_str(), command.c_str(), arguments.dump().c_str(),
                   static_cast<long long>(ms));
    }
  }
  return true;
}

void QmpUsbPort::Vanish() {
  error_.clear();
  if (plugged_) {
    plugged_ = false;
    Run(UnplugCommands(plug_));
  }
  pty_.Vanish();
}

void QmpUsbPort::Appear() {
  Vanish();
  pty_.Appear();
  if (!pty_.lastError().empty()) {
    error_ = pty_.lastError();
    return;
  }
  plugged_ = Run(PlugCommands(plug_, pty_.slavePath()));
}

}  // namespace corva::sim
