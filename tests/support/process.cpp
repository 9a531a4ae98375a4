/*
 * Starts child programs with their output on pipes and turns the way they end into one status
 * number. Spawn does the fork and exec for both users: RunProcess collects output and errors until
 * both pipes end or time runs out, then reaps the child, while BackgroundProcess keeps the pid and
 * the read end for later calls. Its readers share buffer_, where FirstLine only looks and NextLine
 * moves taken_ forward. A pid_ of -1 means there is no child to signal or wait for.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace corva::test {

namespace {

// Returns the child's pid, or -1 when a pipe or the fork fails. argv must not be empty, and
// argv[0] must be a path, since execv does not search PATH. With a null err the child keeps the
// caller's standard error.
int Spawn(const std::vector<std::string>& argv, int* out, int* err) {
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) return -1;
  if (err && pipe2(errPipe, O_CLOEXEC) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(outPipe[1], 1);
    if (err) dup2(errPipe[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails; _exit skips the exit handlers and stream buffers copied from
    // the parent.
    _exit(127);
  }
  // While the parent held this write end, its reads would never see the end of the output.
  close(outPipe[1]);
  *out = outPipe[0];
  if (err) {
    close(errPipe[1]);
    *err = errPipe[0];
  }
  return pid;
}

// A child ended by SIGKILL (9) gives 128 + 9 = 137.
int StatusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

}  // namespace

std::string BinDir() { return CORVA_BIN_DIR; }

ProcessResult RunProcess(const std::vector<std::string>& argv, int timeoutSeconds) {
  ProcessResult result;
  int out = -1, err = -1;
  const int pid = Spawn(argv, &out, &err);
  if (pid < 0) return result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
      } else {
        (i == 0 ? outOpen : errOpen) = false;
        fds[i].fd = -1;
      }
    }
  }
  close(out);
  close(err);
  int raw = 0;
  waitpid(pid, &raw, 0);
  result.status = StatusOf(raw);
  return result;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv) { pid_ = Spawn(argv, &out_, nullptr); }

BackgroundProcess::~BackgroundProcess() { Stop(); }

std::string BackgroundProcess::FirstLine(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (buffer_.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{out_, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
    char buffer[1024];
    const ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0) return {};
    buffer_.append(buffer, static_cast<size_t>(n));
  }
  return buffer_.substr(0, buffer_.find('\n'));
}

std::optional<std::string> BackgroundProcess::NextLine(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Full lines already buffered are returned even after the output has closed; the pipe is read
  // only when none is left.
  while (buffer_.find('\n', taken_) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{out_, POLLIN, 0};
    if (out_ < 0 || left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char buffer[4096];
    const ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    buffer_.append(buffer, static_cast<size_t>(n));
  }
  const size_t end = buffer_.find('\n', taken_);
  std::string line = buffer_.substr(taken_, end - taken_);
  // With "a", newline, "bc", newline in buffer_, the first call finds end 1 and sets taken_ to 2;
  // the second finds end 4 and returns "bc".
  taken_ = end + 1;
  return line;
}

int BackgroundProcess::SignalAndWait(int signal, int timeoutMs) {
  // kill with pid -1 would signal every process the user may signal.
  if (pid_ < 0) return -1;
  kill(pid_, signal);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int raw = 0;
  while (waitpid(pid_, &raw, WNOHANG) == 0) {
    // pid_ stays set, so Stop can still end the program.
    if (std::chrono::steady_clock::now() > deadline) return -1;
    // Drains the output meanwhile, so a full pipe never holds the program up.
    pollfd p{out_, POLLIN, 0};
    if (out_ >= 0 && poll(&p, 1, 50) > 0) {
      char buffer[4096];
      const ssize_t n = read(out_, buffer, sizeof buffer);
      if (n > 0) {
        buffer_.append(buffer, static_cast<size_t>(n));
      } else {
        close(out_);  // the output ended; the exit follows
        out_ = -1;
      }
    } else {
      usleep(50000);
    }
  }
  // The pid is reaped and may be reused; clearing it keeps the destructor from signalling another
  // process.
  pid_ = -1;
  return StatusOf(raw);
}

int BackgroundProcess::Stop() {
  if (pid_ < 0) return -1;
  kill(pid_, SIGTERM);
  int raw = 0;
  waitpid(pid_, &raw, 0);
  pid_ = -1;
  if (out_ >= 0) close(out_);
  out_ = -1;
  return StatusOf(raw);
}

}  // namespace corva::test
