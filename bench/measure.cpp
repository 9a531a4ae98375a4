/*
 * Forks, runs the program in the child and has the parent wait for it, taking wall time from a
 * monotonic clock around the whole and CPU time and memory from the kernel's record of that one
 * child.
 */
#include "bench/measure.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

namespace corva::bench {

bool RunMeasured(const std::vector<std::string>& argv, const std::string& pidFile, Cost* cost, std::string* error) {
  if (argv.empty()) {
    *error = "no program to run";
    return false;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    *error = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (pid == 0) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be written twice; 127 is the shell's code for a command not found.
    _exit(127);
  }
  if (!pidFile.empty()) {
    std::ofstream(pidFile, std::ios::trunc) << pid << "\n";
  }
  rusage usage{};
  int status = 0;
  pid_t r;
  do {
    // A signal can interrupt the wait before the child has ended, so EINTR means wait again.
    r = wait4(pid, &status, 0, &usage);
  } while (r < 0 && errno == EINTR);
  if (r != pid) {
    *error = std::string("wait: ") + std::strerror(errno);
    return false;
  }
  cost->wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  cost->userSeconds = static_cast<double>(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6;
  cost->systemSeconds = static_cast<double>(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec / 1e6;
  cost->maxRssKib = usage.ru_maxrss;
  cost->status = status;
  return true;
}

}  // namespace corva::bench
