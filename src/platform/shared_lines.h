// A file of text lines that many processes add to and one at a time takes whole: the run
// history's pending records, written by a program that must end while its database is locked
// and read by the next program that opens the database. Every append and every take holds an
// exclusive lock of the file, so a line is never half read, nor lost between a take and its
// removal. The file is the user's alone (0600, a DACL of the user's own), never reached through a
// symbolic link.
#pragma once

#include <functional>
#include <string>

namespace corva::platform {

// Appends `lines` (whole lines, each ending in '\n') to `path`, creating it when it is not there,
// and flushes them to the disk before returning. False with the reason in `why`.
bool AppendLinesDurably(const std::string& path, const std::string& lines, std::string* why);

enum class TakeResult {
  Missing,  // no such file, or nothing in it
  Taken,    // `take` had the contents and kept them: the file is emptied (on Linux removed)
  Kept,     // `take` refused them: the file is as it was
  Failed,   // the file could not be read (`why` says why)
};

// Reads all of `path` under its lock and hands the text to `take`; when `take` returns true the
// file is emptied (on Linux removed) before the lock is let go.
TakeResult TakeLines(const std::string& path, const std::function<bool(const std::string&)>& take, std::string* why);

}  // namespace corva::platform
