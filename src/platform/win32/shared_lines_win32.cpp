// The pending lines on Windows: LockFileEx over the whole file for every append and take. A
// taken file is emptied rather than removed, so that a writer holding it open never writes into
// a file that is gone.
#include "platform/shared_lines.h"

#include <windows.h>

#include <algorithm>

#include "platform/win32/security.h"
#include "platform/win32/wide.h"

namespace corva::platform {

namespace {

std::wstring WinPath(const std::string& path) {
  std::wstring wide = win32::Widen(path);
  for (auto& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

std::string Reason(const std::string& path, DWORD error) { return path + ": error " + std::to_string(error); }

bool LockWhole(HANDLE file) {
  OVERLAPPED at{};
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &at) != 0;
}

void UnlockWhole(HANDLE file) {
  OVERLAPPED at{};
  UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &at);
}

// Not a link, a folder or a device: a file of the disk that we opened as itself.
bool IsPlainFile(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(file, &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && GetFileType(file) == FILE_TYPE_DISK;
}

bool WriteWhole(HANDLE file, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    DWORD wrote = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1u << 20));
    if (!WriteFile(file, text.data() + done, chunk, &wrote, nullptr) || wrote == 0) return false;
    done += wrote;
  }
  return true;
}

}  // namespace

bool AppendLinesDurably(const std::string& path, const std::string& lines, std::string* why) {
  win32::PrivateSecurity security;
  HANDLE file = CreateFileW(WinPath(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, security.ok() ? security.attributes() : nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *why = Reason(path, GetLastError());
    return false;
  }
  if (!IsPlainFile(file)) {
    CloseHandle(file);
    *why = path + ": not a regular file of this user";
    return false;
  }
  if (!LockWhole(file)) {
    *why = Reason(path, GetLastError());
    CloseHandle(file);
    return false;
  }
  bool ok = WriteWhole(file, lines) && FlushFileBuffers(file);
  if (!ok) *why = Reason(path, GetLastError());
  UnlockWhole(file);
  CloseHandle(file);
  return ok;
}

TakeResult TakeLines(const std::string& path, const std::function<bool(const std::string&)>& take, std::string* why) {
  HANDLE file = CreateFileW(WinPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return TakeResult::Missing;
    *why = Reason(path, error);
    return TakeResult::Failed;
  }
  if (!IsPlainFile(file)) {
    CloseHandle(file);
    *why = path + ": not a regular file of this user";
    return TakeResult::Failed;
  }
  if (!LockWhole(file)) {
    *why = Reason(path, GetLastError());
    CloseHandle(file);
    return TakeResult::Failed;
  }
  TakeResult result = TakeResult::Missing;
  LARGE_INTEGER size{};
  std::string text;
  if (!GetFileSizeEx(file, &size)) {
    *why = Reason(path, GetLastError());
    result = TakeResult::Failed;
  } else if (size.QuadPart > 0) {
    text.resize(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < text.size()) {
      DWORD read = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1u << 20));
      if (!ReadFile(file, text.data() + done, chunk, &read, nullptr) || read == 0) break;
      done += read;
    }
    if (done != text.size()) {
      *why = Reason(path, GetLastError());
      result = TakeResult::Failed;
    } else if (!take(text)) {
      result = TakeResult::Kept;
    } else {
      LARGE_INTEGER start{};
      SetFilePointerEx(file, start, nullptr, FILE_BEGIN);
      SetEndOfFile(file);
      FlushFileBuffers(file);
      result = TakeResult::Taken;
    }
  }
  UnlockWhole(file);
  CloseHandle(file);
  return result;
}

}  // namespace corva::platform
