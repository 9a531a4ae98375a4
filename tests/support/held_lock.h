// Another program holding a history file's write lock, as a sqlite3 shell left in a transaction
// or a backup does: the real sqlite3 shell in BEGIN IMMEDIATE, waiting on a FIFO of the test's
// until it is let go (at most two minutes, should the test itself be killed).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"

namespace corva::test {

class HeldLock {
 public:
  // Takes the lock on `path` (an existing database); `fifo` is a path for the FIFO that holds it.
  HeldLock(const std::string& path, const std::string& fifo) : fifo_(fifo) {
    if (mkfifo(fifo.c_str(), 0600) != 0) return;
    shell_ = std::make_unique<BackgroundProcess>(std::vector<std::string>{
        "/usr/bin/timeout", "120", "sqlite3", path, "BEGIN IMMEDIATE;", ".shell echo locked", ".read " + fifo, "COMMIT;"});
    locked_ = shell_->FirstLine() == "locked";
  }
  ~HeldLock() { Release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

  bool locked() const { return locked_; }
  // Lets the shell read the end of the FIFO: it commits and ends, and the lock with it.
  void Release() {
    if (!shell_) return;
    // The shell may not have reached the FIFO yet: a writer can open it only once it reads.
    bool let = false;
    for (int i = 0; i < 500 && !let; ++i) {
      const int fd = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        close(fd);
        let = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    if (shell_->SignalAndWait(let ? 0 : SIGTERM, 10000) < 0) shell_->SignalAndWait(SIGKILL, 10000);
    shell_.reset();
    locked_ = false;
  }

 private:
  std::string fifo_;
  std::unique_ptr<BackgroundProcess> shell_;
  bool locked_ = false;
};

}  // namespace corva::test
