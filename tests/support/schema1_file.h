// A history file as the program of schema 1 wrote it (before files were marked as ours), with one
// finished run "old" waiting in its outbox: what an upgrade of the program finds on a PC.
#pragma once

#include <sqlite3.h>

#include <string>

namespace corva::test {

inline bool WriteSchema1File(const std::string& path) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
            sqlite3_exec(db,
                         "CREATE TABLE runs (run_id TEXT PRIMARY KEY NOT NULL, started TEXT NOT NULL, ended TEXT,"
                         " front_end TEXT NOT NULL, app_version TEXT, station TEXT, \"operator\" TEXT, port TEXT,"
                         " usb_serial TEXT, imei TEXT, model TEXT, stack_before TEXT, boot_before TEXT,"
                         " module_before TEXT, stack_after TEXT, boot_after TEXT, module_after TEXT,"
                         " images_written TEXT, package TEXT, package_sha256 TEXT, outcome INTEGER,"
                         " outcome_text TEXT, exit_class INTEGER, identify_only INTEGER NOT NULL DEFAULT 0,"
                         " log_path TEXT);"
                         "CREATE INDEX runs_started ON runs(started);"
                         "CREATE INDEX runs_imei ON runs(imei, started);"
                         "CREATE TABLE outbox (run_id TEXT PRIMARY KEY NOT NULL, revision INTEGER NOT NULL DEFAULT 1);"
                         "INSERT INTO runs (run_id, started, ended, front_end, station, imei, outcome) VALUES"
                         " ('old', '2026-12-01T00:00:00.000Z', '2026-12-01T00:01:00.000Z', 'cli', 'bench-1',"
                         " '356938035643809', 149);"
                         "INSERT INTO outbox (run_id, revision) VALUES ('old', 7);"
                         "PRAGMA user_version=1;",
                         nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

}  // namespace corva::test
