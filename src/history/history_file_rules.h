// What the history decides about an SQLite file before it touches it, and how it names what went
// wrong: pure functions over the numbers SQLite and the system give, so that each case is a line
// of a table test.
#pragma once

#include <string>

namespace corva::history {

// PRAGMA application_id of the upgrader's history files ("CRVH").
constexpr int kApplicationId = 0x43525648;
// The last schema whose files were made before they were marked.
constexpr int kLastUnmarkedVersion = 2;

// What a file holds, from its header and its tables.
enum class FileKind {
  Empty,     // no tables and no marks: a new file, ours to make
  Current,   // ours, of this program's schema
  Older,     // ours, of an older schema: copied, then given the new tables
  Newer,     // ours, made by a newer program: left as it is
  NotOurs,   // another program's file (or a file with tables and no mark of ours): left as it is
};

// `applicationId` and `userVersion` from the file's header; `hasTables`: any table at all;
// `hasHistoryTables`: the runs and outbox tables that files of schemas 1 and 2 (made before
// files were marked) hold. `schemaVersion`: the schema this program writes.
FileKind ClassifyFile(int applicationId, int userVersion, bool hasTables, bool hasHistoryTables, int schemaVersion);

// Why SQLite failed, in the user's words: from its extended result code and the system's error
// number (errno on Linux; 0 when unknown).
enum class Cause {
  Damaged,       // not a database, or damaged
  DiskFull,
  ReadOnlyMount,
  ReadOnly,      // the file (or its journal) cannot be written
  NoPermission,
  SymbolicLink,
  NoFolder,
  Locked,        // another program holds the lock past the wait
  DiskError,     // a read or write error
  CannotOpen,
  Other,
};
Cause CauseOf(int extendedCode, int systemErrno);

// The cause as the user reads it: "the disk is full", "not a history database, or damaged", ...
const char* CauseText(Cause cause);

// Whether a history that failed so should be tried again later (a lock, a full disk, a folder
// being made) rather than being one that stays unusable (damaged).
bool IsLasting(Cause cause);

}  // namespace corva::history
