#include "platform/folder_port_directory.h"

#include <dirent.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <climits>

namespace corva::platform {

// Drops trailing slashes because names are joined with their own '/': "/tmp/p//" becomes "/tmp/p",
// while a lone "/" stays.
FolderPortDirectory::FolderPortDirectory(std::string folder) : folder_(std::move(folder)) {
  while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
}

FolderPortDirectory::~FolderPortDirectory() { StopWatching(); }

std::vector<std::string> FolderPortDirectory::SerialPorts() const {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder_.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      // WatchThread skips dot names too, so the list and the events agree.
      if (name == "." || name == ".." || name.front() == '.') continue;
      names.push_back(folder_ + "/" + name);
    }
    closedir(dir);
  }
  SortPortNames(names);
  return names;
}

std::vector<ConverterDevice> FolderPortDirectory::ConverterDevices() const {
  std::vector<ConverterDevice> devices;
  for (const auto& port : SerialPorts()) devices.push_back({port, {port}});
  return devices;
}

void FolderPortDirectory::Watch(ChangeHandler handler) {
  StopWatching();
  if (!handler) return;
  {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  const int inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotifyFd < 0) return;
  // A rename inside the folder counts as the old name's removal and the new name's arrival.
  if (inotify_add_watch(inotifyFd, folder_.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO) < 0) {
    close(inotifyFd);
    return;
  }
  // Once started, the thread owns inotifyFd and closes it when its loop ends.
  if (!watcher_.Start([this, inotifyFd](int stopFd) { WatchThread(inotifyFd, stopFd); })) close(inotifyFd);
}

void FolderPortDirectory::StopWatching() {
  // Stopped before taking mutex_, which the thread itself needs to report an event.
  watcher_.Stop();
  std::lock_guard lock(mutex_);
  handler_ = nullptr;
}

void FolderPortDirectory::WatchThread(int inotifyFd, int stopFd) {
  alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
  for (;;) {
    pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) break;
    const ssize_t n = read(inotifyFd, buffer, sizeof buffer);
    if (n <= 0) continue;
    for (char* p = buffer; p < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(p);
      p += sizeof(inotify_event) + event->len;
      if (event->len == 0 || event->name[0] == '.') continue;
      const std::string port = folder_ + "/" + event->name;
      const bool arrived = event->mask & (IN_CREATE | IN_MOVED_TO);
      // Called without the lock, as the system's directory does: a handler may ask for the
      // ports again. StopWatching joins this thread before it drops the handler.
      ChangeHandler handler;
      {
        std::lock_guard lock(mutex_);
        handler = handler_;
      }
      if (!handler) continue;
      handler(arrived ? kDeviceArrival : kDeviceRemoveComplete, port);
      handler(kDeviceNodesChanged, {});
    }
  }
  close(inotifyFd);
}

}  // namespace corva::platform
