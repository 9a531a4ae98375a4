#include "platform/files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace corva::platform {

std::filesystem::path PathFromUtf8(const std::string& utf8) { return std::filesystem::path(utf8); }

std::string Utf8FromPath(const std::filesystem::path& path) { return path.string(); }

namespace {

constexpr int kMaxDepth = 64;  // deeper trees are not ours; stop rather than run out of descriptors

bool IsPrivateFolderStat(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

void DeleteContents(int dirFd, int depth) {
  const int listFd = dup(dirFd);
  if (listFd < 0) return;
  DIR* dir = fdopendir(listFd);
  if (!dir) {
    close(listFd);
    return;
  }
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // A folder is entered only through a descriptor that cannot be a link; anything that does
    // not open as a folder that way (file, link, device) is unlinked as a name.
    const int child = depth < kMaxDepth ? openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (child >= 0) {
      DeleteContents(child, depth + 1);
      close(child);
      unlinkat(dirFd, name, AT_REMOVEDIR);
    } else {
      unlinkat(dirFd, name, 0);
    }
  }
  closedir(dir);
}

// Splits "/a/b/c/" into "/a/b" and "c".
void SplitPath(std::string path, std::string* parent, std::string* leaf) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    *parent = ".";
    *leaf = path;
  } else {
    *parent = slash == 0 ? "/" : path.substr(0, slash);
    *leaf = path.substr(slash + 1);
  }
}

}  // namespace

bool IsPrivateFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && lstat(path.c_str(), &st) == 0 && IsPrivateFolderStat(st);
}

namespace {

std::string SystemTempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace

std::string PrivateTempRoot() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime && IsPrivateFolder(runtime)) return runtime;
  const std::string root = SystemTempFolder() + "/corvadock-" + std::to_string(geteuid());
  if (mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) return {};
  // Whatever is there now, made by us or found, must be our own folder and closed to others;
  // lstat does not follow a link planted under that name.
  return IsPrivateFolder(root) ? root : std::string();
}

int MakeRunFolder(const std::string& name, std::string* path) {
  if (name.empty() || name.find('/') != std::string::npos) return -1;
  std::string root = PrivateTempRoot();
  if (root.empty()) root = SystemTempFolder();
  std::string folder = root + "/" + name + ".XXXXXX";
  if (!mkdtemp(folder.data())) return -1;  // mode 0700, a name nobody had
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    rmdir(folder.c_str());
    return -1;
  }
  *path = folder;
  return fd;
}

int MakePrivateFolder(const std::string& path) {
  if (path.empty()) return -1;
  std::string parent, leaf;
  SplitPath(path, &parent, &leaf);
  const int parentFd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return -1;
  int fd = -1;
  if (mkdirat(parentFd, leaf.c_str(), 0700) == 0) {
    fd = openat(parentFd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  close(parentFd);
  return fd;
}

int CreateFileIn(int dirFd, const std::string& name) {
  if (dirFd < 0 || name.empty() || name.find('/') != std::string::npos) return -1;
  return openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

int OpenRegularFile(const std::string& path, uint64_t* size) {
  // O_NONBLOCK: a FIFO or device picked as firmware must not hang the caller in open.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  if (size) *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

namespace {

const char* KindOfMode(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

FileRead ReadRegularFile(const std::string& path, uint64_t maxSize, std::vector<uint8_t>* bytes) {
  FileRead result;
  bytes->clear();
  // O_NONBLOCK: a FIFO or a device must not hang us in open; O_NOCTTY: a terminal named by
  // mistake never becomes ours.
  const int fd = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int error = path.empty() ? ENOENT : errno;
    result.status = error == ENOENT || error == ENOTDIR || error == ELOOP ? FileReadStatus::Missing
                    : error == EACCES || error == EPERM                  ? FileReadStatus::NoPermission
                    : error == EISDIR                                    ? FileReadStatus::Folder
                                                                         : FileReadStatus::ReadFailed;
    result.systemError = std::strerror(error);
    return result;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    result.systemError = std::strerror(errno);
    close(fd);
    return result;
  }
  if (S_ISDIR(st.st_mode)) {
    result.status = FileReadStatus::Folder;
  } else if (!S_ISREG(st.st_mode)) {
    result.status = FileReadStatus::NotRegular;
    result.kind = KindOfMode(st.st_mode);
  } else if (static_cast<uint64_t>(st.st_size) > maxSize) {
    result.status = FileReadStatus::TooBig;
    result.size = static_cast<uint64_t>(st.st_size);
  } else {
    result.size = static_cast<uint64_t>(st.st_size);
    bytes->resize(static_cast<size_t>(result.size));
    errno = 0;
    if (ReadAllAt(fd, bytes->data(), bytes->size(), 0)) {
      result.status = FileReadStatus::Ok;
    } else {
      result.systemError = errno != 0 ? std::strerror(errno) : "the file became shorter while it was read";
      bytes->clear();
    }
  }
  close(fd);
  return result;
}

std::string ReadableAbsolutePath(const std::string& path) {
  char resolved[PATH_MAX];
  if (path.empty() || access(path.c_str(), R_OK) != 0 || !realpath(path.c_str(), resolved)) return {};
  return resolved;
}

bool MakeUserFolder(const std::string& path) { return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST; }

long long ReadAt(int fd, uint8_t* data, size_t size, uint64_t offset) {
  return pread(fd, data, size, static_cast<off_t>(offset));
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAllAt(int fd, uint8_t* data, size_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t n = pread(fd, data, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

void DeleteTree(const std::string& path) {
  if (path.empty()) return;
  std::string parent, leaf;
  SplitPath(path, &parent, &leaf);
  if (leaf.empty() || leaf == "." || leaf == "..") return;
  const int parentFd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return;
  const int fd = openat(parentFd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    DeleteContents(fd, 0);
    close(fd);
    unlinkat(parentFd, leaf.c_str(), AT_REMOVEDIR);
  } else if (errno == ELOOP || errno == ENOTDIR) {
    unlinkat(parentFd, leaf.c_str(), 0);  // a link or a file in the folder's place: only the name goes
  }
  close(parentFd);
}

bool MakeUserFolderTree(const std::string& path) {
  if (path.empty()) return false;
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    const bool last = slash == std::string::npos;
    if (!part.empty() && mkdir(part.c_str(), last ? 0700 : 0755) != 0 && errno != EEXIST) return false;
    if (last) break;
  }
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::string> FolderNames(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

std::FILE* CreateNewFile(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "w");
  if (!file) close(fd);
  return file;
}

std::FILE* OpenAppendFile(const std::string& path, std::string* why) {
  // O_NONBLOCK: a FIFO in the file's place must not hang the open; it is refused below.
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) {
    *why = errno == ELOOP ? "a symbolic link" : std::strerror(errno);
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    *why = "not a regular file of this user";
    return nullptr;
  }
  if ((st.st_mode & 077) != 0) fchmod(fd, st.st_mode & 0700);
  std::FILE* file = fdopen(fd, "a");
  if (!file) {
    *why = std::strerror(errno);
    close(fd);
  }
  return file;
}

bool ReplaceFileContents(const std::string& path, const std::string& text) {
  const std::string temp = path + ".tmp";
  // The file keeps the mode it has (a settings file its user made 0600 stays so); a new one is
  // the user's alone. Set on the descriptor, so that the umask takes nothing away.
  struct stat old;
  const mode_t mode = stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0600;
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat made;
  bool ok = fstat(fd, &made) == 0 && (!S_ISREG(made.st_mode) || fchmod(fd, mode) == 0);
  ok = WriteAll(fd, reinterpret_cast<const uint8_t*>(text.data()), text.size()) && ok;
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
  unlink(temp.c_str());
  return false;
}

bool IsReadOnlyMount(const std::string& path) {
  struct statvfs fs;
  if (statvfs(path.c_str(), &fs) == 0) return (fs.f_flag & ST_RDONLY) != 0;
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return statvfs(folder.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0;
}

char PathSeparator() { return '/'; }

}  // namespace corva::platform
