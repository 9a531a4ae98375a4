// A device's port in a port folder: a symbolic link named after the port, pointing at the slave
// side of a pseudo-terminal whose master the simulator holds. The host opens the link path as a
// serial port.
//
// A pseudo-terminal carries bytes at any speed, so the rate is compared, not enforced: the rate
// the host set on its side (tcgetattr on the master shows the slave's settings) against the
// device's own. With pacing on, the master is read no faster than the device's line rate, so a
// host's write takes as long as on a real line, and what is read reaches the device when its
// line time is over. When the port vanishes the master is closed (an
// open host port is hung up) and the link removed; when it appears a new terminal is linked
// under the same name.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/event_loop.h"
#include "sim/device.h"

namespace corva::sim {

class PtyPort final : public DevicePort, private platform::MessageTarget {
 public:
  PtyPort(platform::EventLoop& loop, std::string folder, std::string name, bool paceReads);
  ~PtyPort() override;
  PtyPort(const PtyPort&) = delete;
  PtyPort& operator=(const PtyPort&) = delete;

  // Where received bytes go (set before the device powers on).
  void SetDevice(Device* device) { device_ = device; }
  const std::string& linkPath() const { return linkPath_; }
  // The slave device the link points at now; empty while the port is absent.
  std::string slavePath() const;
  // What went wrong when the terminal could not be made or linked; empty otherwise.
  const std::string& lastError() const { return error_; }

  // DevicePort (on the loop's thread)
  int HostBaud() const override;
  void Transmit(const uint8_t* data, size_t size) override;
  void Vanish() override;
  void Appear() override;
  void LineRateChanged(int baud) override { lineBaud_.store(baud); }

 private:
  intptr_t HandleMessage(const platform::Message& message) override;
  void ReaderLoop();
  void FlushPendingLocked();
  void StopReader();

  platform::EventLoop& loop_;
  std::string folder_;
  std::string linkPath_;
  bool paceReads_;
  Device* device_ = nullptr;
  std::string error_;

  mutable std::mutex mutex_;  // the descriptors and the pending output
  int master_ = -1;
  int slave_ = -1;  // held open so the master never sees a hang-up between host opens
  std::string slavePath_;
  std::vector<uint8_t> pending_;  // output the terminal had no room for yet

  int wake_ = -1;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<int> lineBaud_{115200};
};

}  // namespace corva::sim
