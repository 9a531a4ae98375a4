// Files and folders of the upgrader's own: a temporary folder private to the user, files made
// in it without ever following a symbolic link, and a folder removal that deletes links rather
// than what they point at.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace corva::platform {

// The program keeps every path as UTF-8 text. A path for std::filesystem and the file streams is
// made with PathFromUtf8 and turned back with Utf8FromPath: on Windows a narrow string would be
// read in the ANSI code page, and a Korean user or file name would not be found (the wide path
// is built from the UTF-8 text); on Linux both are the bytes as they are.
std::filesystem::path PathFromUtf8(const std::string& utf8);
std::string Utf8FromPath(const std::filesystem::path& path);

// The folder under which the upgrader keeps its temporary files: $XDG_RUNTIME_DIR when it is set
// and is a folder of the user's that nobody else may enter, otherwise "corvadock-<uid>" under
// $TMPDIR (default /tmp), made with mode 0700 and checked (a real folder, the user's, mode 0700)
// before use. Empty when no such folder can be had.
std::string PrivateTempRoot();

// Creates a new folder for one run's temporary files, "<name>.XXXXXX" with six random characters,
// so that runs at once (a station's docks) never share one: under PrivateTempRoot(), or, when
// there is none (the root is another user's, open to others, or a link), directly in the system's
// temporary folder ($TMPDIR or /tmp; %TEMP%), where the new name is as private. The folder is the
// user's alone (mode 0700, a DACL of the user's own). Returns a descriptor of it and sets `path`,
// or -1.
int MakeRunFolder(const std::string& name, std::string* path);

// Whether `path` names a real folder (not a link) owned by this user with no access for others.
bool IsPrivateFolder(const std::string& path);

// Creates the folder `path` with mode 0700; it must not exist yet (a link or a folder left there
// by someone else makes it fail). Returns a descriptor of the new folder, or -1.
int MakePrivateFolder(const std::string& path);

// Creates `name` inside the folder `dirFd` for reading and writing: O_CREAT|O_EXCL|O_NOFOLLOW,
// mode 0600. Returns the descriptor or -1.
int CreateFileIn(int dirFd, const std::string& name);

// Opens an existing regular file for reading (never blocking on a FIFO or device: those are
// refused like a folder). Returns the descriptor and its size, or -1.
int OpenRegularFile(const std::string& path, uint64_t* size);

// Why a file could not be taken in whole (ReadRegularFile).
enum class FileReadStatus {
  Ok,
  Missing,       // no such file (a dangling link included)
  Folder,        // a folder, not a file
  NotRegular,    // a FIFO, a device, a socket: never read, it could block or never end
  TooBig,        // larger than the caller's limit; nothing was read
  NoPermission,  // this user may not read it
  ReadFailed,    // the system's error while reading, or the file shrank meanwhile
};

struct FileRead {
  FileReadStatus status = FileReadStatus::ReadFailed;
  uint64_t size = 0;        // the size the system gave (also for TooBig)
  std::string kind;         // NotRegular: "a FIFO", "a character device", "a socket", ...
  std::string systemError;  // ReadFailed: the system's reason
};

// Reads the file `path` whole into `bytes`, once: opened without blocking (a FIFO or a device is
// refused by what the opened descriptor is, never opened a second time by name), its size checked
// against `maxSize` before anything is read, then read to the size the system gave.
FileRead ReadRegularFile(const std::string& path, uint64_t maxSize, std::vector<uint8_t>* bytes);

// The absolute form of `path` when it names something this user may read; empty otherwise.
std::string ReadableAbsolutePath(const std::string& path);

// Creates the folder `path` for the user alone (mode 0700 on Linux, a DACL of the user's own on
// Windows); a folder already there counts as success. False on any other error.
bool MakeUserFolder(const std::string& path);

// Creates `path` and each missing folder above it; the last one for the user alone, as
// MakeUserFolder. True when `path` is then a real folder (not a link).
bool MakeUserFolderTree(const std::string& path);

// The names in the folder `path` ("." and ".." left out); empty when it cannot be read.
std::vector<std::string> FolderNames(const std::string& path);

// Deletes the file `path` (a link: the link alone). False when nothing was deleted.
bool RemoveFile(const std::string& path);

// Creates the new file `path` for writing, for the user alone: it must not exist yet, and a link
// in its place is never followed. Binary, so the same bytes on every system. Null on failure.
std::FILE* CreateNewFile(const std::string& path);

// Opens the file `path` for appending, creating it for the user alone (mode 0600 on Linux, a DACL
// of the user's own on Windows) when it is not there. A symbolic link (a reparse point on Windows)
// in its place is never followed and left as it is; what is there must be a regular file of this
// user, and one readable by others is made the user's alone. Null on failure, with `why` saying
// what was found ("a symbolic link", "not a regular file of this user", or the system's reason).
std::FILE* OpenAppendFile(const std::string& path, std::string* why);

// Replaces the file `path` with `text` as a whole: written to "<path>.tmp", flushed to the disk,
// closed, then renamed over `path`. The file keeps its mode (its access list on Windows); a new
// one is the user's alone (0600). On any failure (a full disk, an error on close) the old file
// stays as it was and the temporary is removed; false then.
bool ReplaceFileContents(const std::string& path, const std::string& text);

// Whether `path` (a file, or the folder it would be made in) is on a file system mounted
// read-only. False when it cannot be told.
bool IsReadOnlyMount(const std::string& path);

// The separator of folders in a path of this system ('/' on Linux, '\\' on Windows).
char PathSeparator();

// Reads up to `size` bytes at `offset` without moving the file position (pread). The count,
// 0 at the end of the file, or -1 with errno set.
long long ReadAt(int fd, uint8_t* data, size_t size, uint64_t offset);

// Writes all of `size` bytes (short writes and EINTR retried). False on any error.
bool WriteAll(int fd, const uint8_t* data, size_t size);
// Reads exactly `size` bytes from `offset` on (EINTR retried). False when the file ends first.
bool ReadAllAt(int fd, uint8_t* data, size_t size, uint64_t offset);

// Deletes the folder `path` with everything below it. Every folder is entered through a
// descriptor opened with O_NOFOLLOW|O_DIRECTORY and every name removed with unlinkat, so a
// symbolic link met anywhere (the folder itself included) is removed, never what it points at,
// even when the tree is changed while this runs. An empty path does nothing.
void DeleteTree(const std::string& path);

}  // namespace corva::platform
