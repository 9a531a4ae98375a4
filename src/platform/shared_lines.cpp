#include "platform/shared_lines.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"

namespace corva::platform {

namespace {

bool LockWhole(int fd) {
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// A regular file of this user's: what we may read or write our lines in.
bool IsOwnFile(int fd, struct stat* st) { return fstat(fd, st) == 0 && S_ISREG(st->st_mode) && st->st_uid == geteuid(); }

std::string Reason(int error) { return error == ELOOP ? "a symbolic link" : std::strerror(error); }

// The folder's entry of a new file reaches the disk too, or a crash could lose the file itself.
void SyncFolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

bool AppendLinesDurably(const std::string& path, const std::string& lines, std::string* why) {
  // A taker removes the file while holding its lock: a file found unlinked once the lock is ours
  // is opened again at its path.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
      *why = path + ": " + Reason(errno);
      return false;
    }
    struct stat st;
    if (!IsOwnFile(fd, &st)) {
      close(fd);
      *why = path + ": not a regular file of this user";
      return false;
    }
    if (!LockWhole(fd) || fstat(fd, &st) != 0) {
      *why = path + ": " + Reason(errno);
      close(fd);
      return false;
    }
    if (st.st_nlink == 0) {
      close(fd);
      continue;
    }
    const bool created = st.st_size == 0;
    bool ok = WriteAll(fd, reinterpret_cast<const uint8_t*>(lines.data()), lines.size());
    if (!ok) *why = path + ": " + Reason(errno);
    if (ok && fsync(fd) != 0) {
      *why = path + ": " + Reason(errno);
      ok = false;
    }
    close(fd);
    if (ok && created) SyncFolderOf(path);
    return ok;
  }
  *why = path + ": removed again and again while it was written";
  return false;
}

TakeResult TakeLines(const std::string& path, const std::function<bool(const std::string&)>& take, std::string* why) {
  const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return TakeResult::Missing;
    *why = path + ": " + Reason(errno);
    return TakeResult::Failed;
  }
  struct stat st;
  if (!IsOwnFile(fd, &st)) {
    close(fd);
    *why = path + ": not a regular file of this user";
    return TakeResult::Failed;
  }
  if (!LockWhole(fd) || fstat(fd, &st) != 0) {
    *why = path + ": " + Reason(errno);
    close(fd);
    return TakeResult::Failed;
  }
  if (st.st_nlink == 0 || st.st_size == 0) {
    // Taken by another process while we waited for the lock, or left empty.
    close(fd);
    return TakeResult::Missing;
  }
  std::string text(static_cast<size_t>(st.st_size), '\0');
  if (!ReadAllAt(fd, reinterpret_cast<uint8_t*>(text.data()), text.size(), 0)) {
    *why = path + ": " + Reason(errno);
    close(fd);
    return TakeResult::Failed;
  }
  if (!take(text)) {
    close(fd);
    return TakeResult::Kept;
  }
  // Emptied before it is removed: should the removal fail, what was taken is not taken twice.
  struct stat atPath;
  if (ftruncate(fd, 0) == 0) fsync(fd);
  if (lstat(path.c_str(), &atPath) == 0 && atPath.st_ino == st.st_ino && atPath.st_dev == st.st_dev) {
    unlink(path.c_str());
  }
  close(fd);
  return TakeResult::Taken;
}

}  // namespace corva::platform
