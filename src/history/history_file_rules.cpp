#include "history/history_file_rules.h"

#include <sqlite3.h>

#include <cerrno>

namespace corva::history {

FileKind ClassifyFile(int applicationId, int userVersion, bool hasTables, bool hasHistoryTables, int schemaVersion) {
  if (applicationId == kApplicationId) {
    if (userVersion > schemaVersion) return FileKind::Newer;
    if (userVersion == schemaVersion) return FileKind::Current;
    return FileKind::Older;
  }
  if (applicationId != 0) return FileKind::NotOurs;
  if (!hasTables && userVersion == 0) return FileKind::Empty;
  // Schemas 1 and 2 were written before the files were marked: their tables and their version
  // say the file is ours.
  if (userVersion >= 1 && userVersion <= kLastUnmarkedVersion && hasHistoryTables) return FileKind::Older;
  return FileKind::NotOurs;
}

Cause CauseOf(int extendedCode, int systemErrno) {
  const int primary = extendedCode & 0xff;
#ifndef _WIN32
  // The system's own error says more than SQLite's class of it, for the failures the system
  // gave (the number may be left from an earlier call otherwise).
  const bool fromSystem = primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR || primary == SQLITE_FULL ||
                          primary == SQLITE_READONLY || primary == SQLITE_PERM;
  switch (fromSystem ? systemErrno : 0) {
    case ENOSPC:
    case EDQUOT:
      return Cause::DiskFull;
    case EROFS:
      return Cause::ReadOnlyMount;
    case EACCES:
    case EPERM:
      return Cause::NoPermission;
    case ELOOP:
      return Cause::SymbolicLink;
    default:
      break;
  }
#endif
  if (extendedCode == SQLITE_CANTOPEN_SYMLINK) return Cause::SymbolicLink;
  switch (primary) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return Cause::Damaged;
    case SQLITE_FULL:
      return Cause::DiskFull;
    case SQLITE_READONLY:
      return Cause::ReadOnly;
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return Cause::NoPermission;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return Cause::Locked;
    case SQLITE_IOERR:
      return Cause::DiskError;
    case SQLITE_CANTOPEN:
#ifndef _WIN32
      if (systemErrno == ENOENT || systemErrno == ENOTDIR) return Cause::NoFolder;
#endif
      return Cause::CannotOpen;
    default:
      return Cause::Other;
  }
}

const char* CauseText(Cause cause) {
  switch (cause) {
    case Cause::Damaged: return "not a history database, or damaged";
    case Cause::DiskFull: return "the disk is full";
    case Cause::ReadOnlyMount: return "its file system is mounted read-only";
    case Cause::ReadOnly: return "the file cannot be written (it is read-only)";
    case Cause::NoPermission: return "this user may not write the file or its folder";
    case Cause::SymbolicLink: return "it is a symbolic link, which the history never follows";
    case Cause::NoFolder: return "its folder does not exist";
    case Cause::Locked: return "another program holds it locked";
    case Cause::DiskError: return "the disk failed to read or write it";
    case Cause::CannotOpen: return "it cannot be opened";
    case Cause::Other: return "the database failed";
  }
  return "the database failed";
}

bool IsLasting(Cause cause) { return cause == Cause::Damaged || cause == Cause::SymbolicLink; }

}  // namespace corva::history
