// The log of one start of a window as a file, so that a user can send it to support: one file
// per start in the user's log folder (platform::UserLogFolder(): $XDG_STATE_HOME/corvadock-upgrader
// on Linux, %LOCALAPPDATA%\corvadock-upgrader on Windows), named upgrader-<date>-<time>-<pid>.log,
// the last ten kept. Shared by the Qt and the Windows window; the files go through the platform
// layer (wide paths on Windows).
#pragma once

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/log.h"
#include "platform/files.h"
#include "platform/wall_clock.h"
#include "platform/system.h"

namespace corva::ui {

class LogFile {
 public:
  static constexpr int kFilesKept = 10;

  // The folder the log files go to.
  static std::string DefaultFolder() { return platform::UserLogFolder(); }

  // Whether `name` is one of these log files.
  static bool IsLogName(const std::string& name) {
    const std::string prefix = "upgrader-", suffix = ".log";
    return name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  }

  // The file name of a start at `now` by process `pid`.
  static std::string FileName(const platform::LocalTime& now, int pid) {
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "upgrader-%04d%02d%02d-%02d%02d%02d-%03d-%d.log", now.year, now.month, now.day,
                  now.hour, now.minute, now.second, now.millisecond, pid);
    return stamp;
  }

  // Creates the folder (the user's alone), removes the oldest files so that with the new one at
  // most kFilesKept remain, and creates the new file, named after `now`. Null when that fails.
  static std::unique_ptr<LogFile> Create(const std::string& folder, const platform::LocalTime& now) {
    if (folder.empty() || !platform::MakeUserFolderTree(folder)) return nullptr;
    const std::string base = folder + platform::PathSeparator();
    std::vector<std::string> old;
    for (const std::string& name : platform::FolderNames(folder))
      if (IsLogName(name)) old.push_back(name);
    // The names carry the start time with fixed widths, so their order is the age order.
    std::sort(old.begin(), old.end());
    for (size_t i = 0; old.size() - i >= static_cast<size_t>(kFilesKept); ++i) platform::RemoveFile(base + old[i]);
    const std::string path = base + FileName(now, platform::ProcessId());
    // A new file only: never a link followed or a file someone else put there written into.
    std::FILE* file = platform::CreateNewFile(path);
    if (!file) return nullptr;
    return std::unique_ptr<LogFile>(new LogFile(file, path));
  }

  ~LogFile() { std::fclose(file_); }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // One line as the log window shows it, control characters escaped (the file is read in
  // terminals); flushed, so a crash loses nothing.
  void Write(const LogLine& line) {
    const std::string text = LogFileLine(line);
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
  }
  const std::string& path() const { return path_; }

 private:
  LogFile(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}
  std::FILE* file_;
  std::string path_;
};

}  // namespace corva::ui
