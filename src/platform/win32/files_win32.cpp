// The upgrader's own files and folders on Windows: the temporary folder under the user's
// temporary folder with a DACL of the user's own, files made in it that never follow a
// reparse point (a symbolic link or junction), and a removal that deletes links, not their targets.
#include "platform/files.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <random>
#include <vector>

#include "platform/win32/security.h"
#include "platform/win32/wide.h"

namespace corva::platform {

namespace {

constexpr int kMaxDepth = 64;

std::wstring WinPath(const std::string& path) {
  std::wstring wide = win32::Widen(path);
  for (auto& c : wide) {
    if (c == L'/') c = L'\\';
  }
  while (wide.size() > 3 && wide.back() == L'\\') wide.pop_back();
  return wide;
}

// A folder opened as itself (a reparse point is opened, not followed); others may read it but
// nobody may delete or rename it while the handle is held.
HANDLE OpenFolderNoFollow(const std::wstring& path) {
  return CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_ADD_FILE | READ_CONTROL | SYNCHRONIZE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool IsRealFolder(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

int ToDescriptor(HANDLE handle, int flags) {
  if (handle == INVALID_HANDLE_VALUE) return -1;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) CloseHandle(handle);
  return fd;
}

HANDLE HandleOf(int fd) {
  return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

void DeleteContents(const std::wstring& folder, int depth) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    const DWORD attributes = found.dwFileAttributes;
    if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      // A link to a folder (junction or symbolic link) is removed as a name, never entered.
      if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && depth < kMaxDepth) DeleteContents(path, depth + 1);
      RemoveDirectoryW(path.c_str());
    } else {
      DeleteFileW(path.c_str());
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

}  // namespace

std::filesystem::path PathFromUtf8(const std::string& utf8) { return std::filesystem::path(win32::Widen(utf8)); }

std::string Utf8FromPath(const std::filesystem::path& path) { return win32::Narrow(path.native()); }

bool IsPrivateFolder(const std::string& path) {
  if (path.empty()) return false;
  HANDLE folder = OpenFolderNoFollow(WinPath(path));
  if (folder == INVALID_HANDLE_VALUE) return false;
  const bool ok = IsRealFolder(folder) && win32::IsPrivateObject(folder);
  CloseHandle(folder);
  return ok;
}

namespace {

// The user's temporary folder, with its closing backslash; empty when unknown.
std::string SystemTempFolder() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0 || n > MAX_PATH) return {};
  return win32::Narrow(temp, n);
}

}  // namespace

std::string PrivateTempRoot() {
  const std::string temp = SystemTempFolder();
  if (temp.empty()) return {};
  const std::string root = temp + "corvadock";
  win32::PrivateSecurity security;
  if (!security.ok()) return {};
  if (!CreateDirectoryW(WinPath(root).c_str(), security.attributes()) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return {};
  }
  // Whatever is there now, made by us or found, must be a real folder of ours, closed to others.
  return IsPrivateFolder(root) ? root : std::string();
}

int MakePrivateFolder(const std::string& path) {
  if (path.empty()) return -1;
  win32::PrivateSecurity security;
  const std::wstring wide = WinPath(path);
  if (!security.ok() || !CreateDirectoryW(wide.c_str(), security.attributes())) return -1;
  HANDLE folder = OpenFolderNoFollow(wide);
  if (folder == INVALID_HANDLE_VALUE) return -1;
  if (!IsRealFolder(folder)) {
    CloseHandle(folder);
    return -1;
  }
  return ToDescriptor(folder, _O_RDONLY);
}

int MakeRunFolder(const std::string& name, std::string* path) {
  if (name.empty() || name.find_first_of("/\\:") != std::string::npos) return -1;
  std::string root = PrivateTempRoot();
  if (root.empty()) {
    root = SystemTempFolder();
    if (root.empty()) return -1;
    root.pop_back();  // the closing backslash
  }
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  // A name taken already (another run's) is tried again with new letters; the folder is made
  // new (CreateDirectoryW fails on one that exists), never one found.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string folder = root + "\\" + name + ".";
    for (int i = 0; i < 6; ++i) folder += kLetters[random() % (sizeof kLetters - 1)];
    const int fd = MakePrivateFolder(folder);
    if (fd >= 0) {
      *path = folder;
      return fd;
    }
    if (GetFileAttributesW(WinPath(folder).c_str()) == INVALID_FILE_ATTRIBUTES) return -1;  // not a clash
  }
  return -1;
}

int CreateFileIn(int dirFd, const std::string& name) {
  if (dirFd < 0 || name.empty() || name.find_first_of("/\\:") != std::string::npos || name == "." || name == "..") {
    return -1;
  }
  // The file goes where the held folder handle is now, whatever its path has become meanwhile.
  HANDLE folder = HandleOf(dirFd);
  wchar_t buffer[1024];
  const DWORD n = GetFinalPathNameByHandleW(folder, buffer, 1024, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= 1024) return -1;
  const std::wstring path = std::wstring(buffer, n) + L"\\" + win32::Widen(name);
  win32::PrivateSecurity security;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, security.attributes(),
                            CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  return ToDescriptor(file, _O_RDWR | _O_BINARY);
}

int OpenRegularFile(const std::string& path, uint64_t* size) {
  if (path.empty()) return -1;
  HANDLE file = CreateFileW(WinPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  // A device or pipe named as firmware is refused; a folder does not open this way at all.
  LARGE_INTEGER length{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &length)) {
    CloseHandle(file);
    return -1;
  }
  if (size) *size = static_cast<uint64_t>(length.QuadPart);
  return ToDescriptor(file, _O_RDONLY | _O_BINARY);
}

FileRead ReadRegularFile(const std::string& path, uint64_t maxSize, std::vector<uint8_t>* bytes) {
  FileRead result;
  bytes->clear();
  const std::wstring wide = path.empty() ? std::wstring() : WinPath(path);
  // Backup semantics open a folder too, so that what was named is told by the opened handle.
  HANDLE file = wide.empty() ? INVALID_HANDLE_VALUE
                             : CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = wide.empty() ? ERROR_FILE_NOT_FOUND : GetLastError();
    result.status = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME
                        ? FileReadStatus::Missing
                    : error == ERROR_ACCESS_DENIED ? FileReadStatus::NoPermission
                                                   : FileReadStatus::ReadFailed;
    result.systemError = "error " + std::to_string(error);
    return result;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  LARGE_INTEGER length{};
  const DWORD type = GetFileType(file);
  if (type != FILE_TYPE_DISK) {
    result.status = FileReadStatus::NotRegular;
    result.kind = type == FILE_TYPE_PIPE ? "a pipe" : type == FILE_TYPE_CHAR ? "a character device" : "not a regular file";
  } else if (GetFileInformationByHandle(file, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    result.status = FileReadStatus::Folder;
  } else if (!GetFileSizeEx(file, &length)) {
    result.systemError = "error " + std::to_string(GetLastError());
  } else if (static_cast<uint64_t>(length.QuadPart) > maxSize) {
    result.status = FileReadStatus::TooBig;
    result.size = static_cast<uint64_t>(length.QuadPart);
  } else {
    result.size = static_cast<uint64_t>(length.QuadPart);
    bytes->resize(static_cast<size_t>(result.size));
    size_t done = 0;
    while (done < bytes->size()) {
      DWORD got = 0;
      const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes->size() - done, 1u << 30));
      if (!ReadFile(file, bytes->data() + done, want, &got, nullptr)) {
        result.systemError = "error " + std::to_string(GetLastError());
        break;
      }
      if (got == 0) {
        result.systemError = "the file became shorter while it was read";
        break;
      }
      done += got;
    }
    if (done == bytes->size()) {
      result.status = FileReadStatus::Ok;
    } else {
      bytes->clear();
    }
  }
  CloseHandle(file);
  return result;
}

std::string ReadableAbsolutePath(const std::string& path) {
  if (path.empty()) return {};
  const std::wstring wide = WinPath(path);
  wchar_t buffer[4096];
  const DWORD n = GetFullPathNameW(wide.c_str(), 4096, buffer, nullptr);
  if (n == 0 || n >= 4096) return {};
  HANDLE file = CreateFileW(buffer, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  CloseHandle(file);
  return win32::Narrow(buffer, n);
}

bool MakeUserFolder(const std::string& path) {
  return CreateDirectoryW(WinPath(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

long long ReadAt(int fd, uint8_t* data, size_t size, uint64_t offset) {
  HANDLE file = HandleOf(fd);
  if (file == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
  if (!ReadFile(file, data, want, &got, &at)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    errno = EIO;
    return -1;
  }
  return got;
}

bool ReadAllAt(int fd, uint8_t* data, size_t size, uint64_t offset) {
  while (size > 0) {
    const long long n = ReadAt(fd, data, size, offset);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  HANDLE file = HandleOf(fd);
  if (file == INVALID_HANDLE_VALUE) return false;
  while (size > 0) {
    DWORD done = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (!WriteFile(file, data, want, &done, nullptr) || done == 0) return false;
    data += done;
    size -= done;
  }
  return true;
}

void DeleteTree(const std::string& path) {
  if (path.empty()) return;
  const std::wstring wide = WinPath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileW(wide.c_str());  // a file or a link to a file in the folder's place: only the name goes
    return;
  }
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) DeleteContents(wide, 0);
  RemoveDirectoryW(wide.c_str());  // for a junction or folder link: the link alone
}

bool MakeUserFolderTree(const std::string& path) {
  const std::wstring wide = WinPath(path);
  if (wide.empty()) return false;
  // Each folder above from the first after the drive or share, which exist or are not ours.
  for (size_t slash = wide.find(L'\\', 3); slash != std::wstring::npos; slash = wide.find(L'\\', slash + 1)) {
    const std::wstring part = wide.substr(0, slash);
    if (part.size() > 2 && part.back() != L':') CreateDirectoryW(part.c_str(), nullptr);
  }
  win32::PrivateSecurity security;
  if (!CreateDirectoryW(wide.c_str(), security.ok() ? security.attributes() : nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    return false;
  }
  HANDLE folder = OpenFolderNoFollow(wide);
  if (folder == INVALID_HANDLE_VALUE) return false;
  const bool real = IsRealFolder(folder);
  CloseHandle(folder);
  return real;
}

std::vector<std::string> FolderNames(const std::string& path) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  HANDLE find =
      FindFirstFileExW((WinPath(path) + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(win32::Narrow(name));
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return names;
}

bool RemoveFile(const std::string& path) { return DeleteFileW(WinPath(path).c_str()) != 0; }

std::FILE* CreateNewFile(const std::string& path) {
  win32::PrivateSecurity security;
  HANDLE file = CreateFileW(WinPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                            security.ok() ? security.attributes() : nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  const int fd = ToDescriptor(file, _O_WRONLY | _O_BINARY);
  if (fd < 0) return nullptr;
  std::FILE* stream = _fdopen(fd, "wb");
  if (!stream) _close(fd);
  return stream;
}

std::FILE* OpenAppendFile(const std::string& path, std::string* why) {
  win32::PrivateSecurity security;
  HANDLE file = CreateFileW(WinPath(path).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, security.ok() ? security.attributes() : nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *why = "cannot be opened (error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    CloseHandle(file);
    *why = "a symbolic link";
    return nullptr;
  }
  if (GetFileType(file) != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(file);
    *why = "not a regular file of this user";
    return nullptr;
  }
  const int fd = ToDescriptor(file, _O_WRONLY | _O_APPEND | _O_BINARY);
  if (fd < 0) {
    *why = "cannot be opened";
    return nullptr;
  }
  std::FILE* stream = _fdopen(fd, "ab");
  if (!stream) {
    *why = "cannot be opened";
    _close(fd);
  }
  return stream;
}

bool ReplaceFileContents(const std::string& path, const std::string& text) {
  const std::wstring target = WinPath(path);
  const std::wstring temp = target + L".tmp";
  // A new file is the user's alone; one that is there keeps its own access list and attributes.
  win32::PrivateSecurity security;
  HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, security.attributes(), CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  for (size_t at = 0; ok && at < text.size();) {
    DWORD done = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(text.size() - at, 1u << 30));
    ok = WriteFile(file, text.data() + at, want, &done, nullptr) && done > 0;
    at += done;
  }
  ok = FlushFileBuffers(file) && ok;
  ok = CloseHandle(file) && ok;
  if (ok && GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
    // The old file's access list goes onto the new contents first (wine's ReplaceFileW keeps none).
    DWORD size = 0;
    GetFileSecurityW(target.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    std::vector<uint8_t> descriptor(size);
    if (size > 0 && GetFileSecurityW(target.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), size, &size)) {
      SetFileSecurityW(temp.c_str(), DACL_SECURITY_INFORMATION, descriptor.data());
    }
    if (ReplaceFileW(target.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
      return true;
    }
  }
  if (ok && MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  DeleteFileW(temp.c_str());
  return false;
}

bool IsReadOnlyMount(const std::string& path) {
  wchar_t volume[MAX_PATH + 1] = {};
  DWORD flags = 0;
  if (!GetVolumePathNameW(WinPath(path).c_str(), volume, MAX_PATH)) return false;
  if (!GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) return false;
  return (flags & FILE_READ_ONLY_VOLUME) != 0;
}

char PathSeparator() { return '\\'; }

}  // namespace corva::platform
