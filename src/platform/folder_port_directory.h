// A folder whose entries stand for ports (the device simulator's port folder): every entry is a
// present converter port and its full path is its name; inotify reports arrival and removal.
#pragma once

#include <atomic>
#include <mutex>
#include "platform/port_directory.h"
#include "platform/stoppable_thread.h"

namespace corva::platform {

class FolderPortDirectory final : public PortDirectory {
 public:
  explicit FolderPortDirectory(std::string folder);
  ~FolderPortDirectory() override;

  std::vector<std::string> SerialPorts() const override;
  std::vector<ConverterDevice> ConverterDevices() const override;
  void Watch(ChangeHandler handler) override;
  std::string Describe() const override { return "port folder " + folder_; }

 private:
  void StopWatching();
  void WatchThread(int inotifyFd, int stopFd);

  std::string folder_;
  std::mutex mutex_;
  ChangeHandler handler_;
  StoppableThread watcher_;
};

}  // namespace corva::platform
