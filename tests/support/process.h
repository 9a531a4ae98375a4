// Programs of the project run as processes, for the tests of the command line and the simulator.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corva::test {

// build/bin, where the project's programs are.
std::string BinDir();

struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs a program to its end with standard input from /dev/null.
ProcessResult RunProcess(const std::vector<std::string>& argv, int timeoutSeconds = 300);

// A program left running (the simulator); stopped with SIGTERM when it goes out of scope.
class BackgroundProcess {
 public:
  explicit BackgroundProcess(const std::vector<std::string>& argv);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // The first line it printed, waiting up to `timeoutMs`; empty if none came.
  std::string FirstLine(int timeoutMs = 10000);
  int Stop();  // SIGTERM, then its exit status
  // The next line not yet taken by NextLine (the first one included), waiting up to
  // `timeoutMs`; nothing when none came or the output ended.
  std::optional<std::string> NextLine(int timeoutMs = 10000);
  // Sends `signal` and waits up to `timeoutMs` for the exit status; -1 when it did not end.
  int SignalAndWait(int signal, int timeoutMs = 60000);

 private:
  int pid_ = -1;
  int out_ = -1;
  std::string buffer_;
  size_t taken_ = 0;  // bytes of buffer_ given out by NextLine
};

}  // namespace corva::test
