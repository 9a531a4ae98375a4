// What the history decides from the numbers SQLite, the system and the server give: whose file a
// database is, what a failure is called, which failures are worth trying again, and which of the
// server's errors are a refusal of one row. The decisions the tests' real files, disks and server
// cannot all reach (a quota, an I/O error, a dropped connection mid-statement) are shown here.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>

#include "history/history_file_rules.h"
#include "history/outbox_sync.h"
#include "history/sqlite_history.h"

namespace corva::history {
namespace {

TEST(HistoryFileRules, AFileIsOursOnlyByItsMarkOrTheFirstSchemasTables) {
  struct Case {
    const char* what;
    int applicationId, userVersion;
    bool hasTables, hasHistoryTables;
    FileKind kind;
  };
  const Case cases[] = {
      {"a new, empty file", 0, 0, false, false, FileKind::Empty},
      {"ours, this schema", kApplicationId, kSchemaVersion, true, true, FileKind::Current},
      {"ours, an older schema", kApplicationId, 1, true, true, FileKind::Older},
      {"ours, a newer schema", kApplicationId, kSchemaVersion + 1, true, true, FileKind::Newer},
      {"schema 1, made before files were marked", 0, 1, true, true, FileKind::Older},
      {"schema 2, made before files were marked", 0, 2, true, true, FileKind::Older},
      {"schema 1's version, but not its tables", 0, 1, true, false, FileKind::NotOurs},
      {"another program's tables", 0, 0, true, false, FileKind::NotOurs},
      {"another program's version, no tables", 0, 5, false, false, FileKind::NotOurs},
      {"another program's mark", 1234, 0, false, false, FileKind::NotOurs},
      {"another program's mark on our tables", 1234, kSchemaVersion, true, true, FileKind::NotOurs},
      {"no mark, a version past the first", 0, kSchemaVersion, true, true, FileKind::NotOurs},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyFile(c.applicationId, c.userVersion, c.hasTables, c.hasHistoryTables, kSchemaVersion), c.kind)
        << c.what;
  }
}

TEST(HistoryFileRules, AFailureIsNamedByItsRealCause) {
  struct Case {
    const char* what;
    int code, systemErrno;
    Cause cause;
  };
  const Case cases[] = {
      {"not a database", SQLITE_NOTADB, 0, Cause::Damaged},
      {"a damaged page", SQLITE_CORRUPT, 0, Cause::Damaged},
      {"a damaged index", SQLITE_CORRUPT_INDEX, 0, Cause::Damaged},
      {"full, as SQLite says", SQLITE_FULL, 0, Cause::DiskFull},
      {"full, as the system says of a write", SQLITE_IOERR_WRITE, ENOSPC, Cause::DiskFull},
      {"a quota", SQLITE_IOERR_WRITE, EDQUOT, Cause::DiskFull},
      {"a read-only mount", SQLITE_CANTOPEN, EROFS, Cause::ReadOnlyMount},
      {"a read-only file", SQLITE_READONLY, 0, Cause::ReadOnly},
      {"a read-only journal", SQLITE_READONLY_DBMOVED, 0, Cause::ReadOnly},
      {"no permission", SQLITE_CANTOPEN, EACCES, Cause::NoPermission},
      {"no permission to lock", SQLITE_IOERR_LOCK, EPERM, Cause::NoPermission},
      {"a symbolic link", SQLITE_CANTOPEN_SYMLINK, 0, Cause::SymbolicLink},
      {"a symbolic link, as the system says", SQLITE_CANTOPEN, ELOOP, Cause::SymbolicLink},
      {"no folder", SQLITE_CANTOPEN, ENOENT, Cause::NoFolder},
      {"a file where a folder should be", SQLITE_CANTOPEN, ENOTDIR, Cause::NoFolder},
      {"cannot open", SQLITE_CANTOPEN, 0, Cause::CannotOpen},
      {"locked", SQLITE_BUSY, 0, Cause::Locked},
      {"locked, a snapshot", SQLITE_BUSY_SNAPSHOT, 0, Cause::Locked},
      {"a table locked", SQLITE_LOCKED, 0, Cause::Locked},
      {"an I/O error", SQLITE_IOERR_READ, EIO, Cause::DiskError},
      {"a stale errno on a damaged file", SQLITE_NOTADB, EACCES, Cause::Damaged},
      {"a stale errno on a lock", SQLITE_BUSY, ENOSPC, Cause::Locked},
      {"something else", SQLITE_MISUSE, 0, Cause::Other},
  };
  for (const Case& c : cases) EXPECT_EQ(CauseOf(c.code, c.systemErrno), c.cause) << c.what;
  // Only a damaged file and a planted link are never tried again; a full disk, a lock, a mount are.
  for (Cause cause : {Cause::DiskFull, Cause::ReadOnlyMount, Cause::ReadOnly, Cause::NoPermission, Cause::NoFolder,
                      Cause::Locked, Cause::DiskError, Cause::CannotOpen, Cause::Other}) {
    EXPECT_FALSE(IsLasting(cause)) << CauseText(cause);
    EXPECT_EQ(std::string(CauseText(cause)).find("damaged"), std::string::npos) << CauseText(cause);
  }
  EXPECT_TRUE(IsLasting(Cause::Damaged));
  EXPECT_TRUE(IsLasting(Cause::SymbolicLink));
}

// A row the server refuses waits aside while the others go; a server or a connection that fails
// ends the sync, the rows all waiting.
TEST(HistoryFileRules, TheServersRefusalOfOneRowIsToldFromItsFailure) {
  struct Case {
    const char* what;
    const char* sqlState;
    bool connectionOk;
    bool refusal;
  };
  const Case cases[] = {
      {"a byte the server's encoding refuses", "22021", true, true},
      {"a value too long", "22001", true, true},
      {"a check of the DBA's", "23514", true, true},
      {"no right on the table", "42501", true, true},
      {"a column the server lacks", "42703", true, true},
      {"an internal error", "XX000", true, true},
      {"the connection lost", "08006", true, false},
      {"the connection gone, no state", "", false, false},
      {"the client's own error", "", true, false},
      {"the server shutting down", "57P01", true, false},
      {"a statement cancelled (a deadline)", "57014", true, false},
      {"the server's disk full", "53100", true, false},
      {"a deadlock, to try again", "40P01", true, false},
      {"a lock not had in time", "55P03", true, false},
      {"a refusal on a connection that then dropped", "22021", false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsRowRefusal(c.sqlState, c.connectionOk), c.refusal) << c.what;
}

}  // namespace
}  // namespace corva::history
