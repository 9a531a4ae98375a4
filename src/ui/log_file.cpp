#include "ui/log_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/system.h"

namespace corva::ui {

namespace {

constexpr const char* kFilePrefix = "upgrader-";
constexpr const char* kFileSuffix = ".log";

bool IsLogName(const std::string& name) {
  const std::string prefix = kFilePrefix;
  const std::string suffix = kFileSuffix;
  return name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Creates each missing folder of `path`; the last one private to the user (the logs hold the
// dock's IMEI).
bool MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    const bool last = slash == std::string::npos;
    if (::mkdir(part.c_str(), last ? 0700 : 0755) != 0 && errno != EEXIST) return false;
    if (last) break;
  }
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string LogFile::DefaultFolder() { return platform::UserLogFolder(); }

std::unique_ptr<LogFile> LogFile::Create(const std::string& folder, const platform::LocalTime& now) {
  if (folder.empty() || !MakeFolders(folder)) return nullptr;

  std::vector<std::string> old;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (IsLogName(entry->d_name)) old.emplace_back(entry->d_name);
    }
    ::closedir(dir);
  }
  // The names carry the start time with fixed widths, so their order is the age order.
  std::sort(old.begin(), old.end());
  while (old.size() >= static_cast<size_t>(kFilesKept)) {
    ::unlink((folder + "/" + old.front()).c_str());
    old.erase(old.begin());
  }

  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d-%03d-%d", now.year, now.month, now.day, now.hour,
                now.minute, now.second, now.millisecond, static_cast<int>(::getpid()));
  const std::string path = folder + "/" + kFilePrefix + stamp + kFileSuffix;
  // A new file only: never follow a link or write into a file someone else put there.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "w");
  if (!file) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<LogFile>(new LogFile(file, path));
}

LogFile::~LogFile() { std::fclose(file_); }

void LogFile::Write(const LogLine& line) {
  const std::string text = FormatLogLine(line);
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fflush(file_);
}

}  // namespace corva::ui
