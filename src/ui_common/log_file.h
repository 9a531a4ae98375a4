// The log of one run of the program as a file, so that a user can send it to support: one file
// per start under $XDG_STATE_HOME/corvadock-upgrader/ (default ~/.local/state), the last ten kept.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "engine/log.h"

namespace corva::ui {

class LogFile {
 public:
  static constexpr int kFilesKept = 10;

  // The folder the log files go to.
  static std::string DefaultFolder();
  // Creates the folder (owner only), removes the oldest files so that with the new one at most
  // kFilesKept remain, and creates the new file, named after `now`. Null when that fails.
  static std::unique_ptr<LogFile> Create(const std::string& folder, const platform::LocalTime& now);

  ~LogFile();
  // One line as the log window shows it; flushed, so a crash loses nothing.
  void Write(const LogLine& line);
  const std::string& path() const { return path_; }

 private:
  LogFile(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}
  std::FILE* file_;
  std::string path_;
};

}  // namespace corva::ui
