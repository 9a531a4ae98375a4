// Serial ports inside the process: the far end of each port is an object on the same event loop
// (a simulated device or a scripted peer), so engine tests need no threads and no sleeps.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/comm_error_class.h"
#include "platform/event_loop.h"
#include "platform/serial_link.h"

namespace corva::platform {

class InProcessLink;

// How a vanishing port fails the host's wait for line events: the system error code a driver
// returns on removal, and whether the port has modem lines. The link decides what that means as
// a port thread does (ClassifyCommError).
struct RemovalReport {
  uint32_t code = syserr::kAccessDenied;
  bool modemLines = true;
};

// The device end of an in-process port.
class InProcessPeer {
 public:
  virtual ~InProcessPeer() = default;
  // The host opened the port; the peer answers through `link` until OnHostClose.
  virtual void OnHostOpen(InProcessLink& link, const PortSettings& settings) = 0;
  // Bytes the host wrote. Returns how long the write keeps the host busy on the line (ms); the
  // host's write then blocks that long on the virtual clock.
  virtual uint32_t OnHostBytes(const uint8_t* data, size_t size) = 0;
  virtual void OnHostBaudChange(int baud) = 0;
  virtual void OnHostClose() = 0;
};

class InProcessLink final : public SerialLink, private MessageTarget {
 public:
  InProcessLink(EventLoop& loop, InProcessPeer* peer, PortSettings settings, SerialLinkEvents& events,
                int openError, RemovalReport removal = {});
  ~InProcessLink() override;

  // SerialLink, used by the host.
  bool IsOpen() const override { return open_; }
  bool Write(const uint8_t* data, size_t size, size_t* written, uint32_t timeoutMs) override;
  void AbortWrite() override {}
  int SetBaudRate(int baud) override;
  void RoomAvailable() override;
  void Close() override;

  // Used by the peer.
  // Hands bytes to the host's receive side; what does not fit waits here until there is room.
  void DeliverToHost(const uint8_t* data, size_t size);
  void DeliverToHost(const std::string& text) {
    DeliverToHost(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  // The port vanished (unplugged, rebooted): the host sees a comm error and writes fail.
  void HangUp();
  void SetDsr(bool on);
  void SetCts(bool on);
  bool hungUp() const { return hungUp_; }
  const PortSettings& settings() const { return settings_; }
  int baud() const { return settings_.baud; }

 private:
  intptr_t HandleMessage(const Message& message) override;
  void Flush();

  EventLoop& loop_;
  InProcessPeer* peer_;
  PortSettings settings_;
  SerialLinkEvents& events_;
  bool open_ = false;
  bool hungUp_ = false;
  bool closed_ = false;
  RemovalReport removal_;
  std::vector<uint8_t> backlog_;  // bytes the host had no room for yet
};

class InProcessSerialBackend final : public SerialBackend {
 public:
  explicit InProcessSerialBackend(EventLoop& loop) : loop_(loop) {}
  // Makes `portName` answer with `peer` (nullptr removes the port). A port can be open once.
  void Attach(const std::string& portName, InProcessPeer* peer);
  bool HasPort(const std::string& portName) const { return peers_.count(portName) != 0; }
  std::vector<std::string> Ports() const;
  std::unique_ptr<SerialLink> Open(const PortSettings& settings, SerialLinkEvents& events) override;
  int opens() const { return opens_; }
  // How the ports opened from now on report their removal.
  void SetRemovalReport(RemovalReport removal) { removal_ = removal; }

 private:
  EventLoop& loop_;
  std::map<std::string, InProcessPeer*> peers_;
  int opens_ = 0;
  RemovalReport removal_;
};

}  // namespace corva::platform
