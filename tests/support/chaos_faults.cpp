#include "support/chaos_faults.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace corva::test {

namespace {

using std::chrono::milliseconds;

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace

ChaosFaults::ChaosFaults(const ChaosFaultPlan& plan, FaultProxy& proxy)
    : plan_(plan), proxy_(proxy), random_(plan.seed) {
  kinds_ = 5 + (plan_.serverDir.empty() ? 0 : 1) + 1 + (plan_.fullDiskFolder.empty() ? 0 : 1);
}

bool ChaosFaults::EveryKindFired() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return over_.size() >= kinds_;
}

ChaosFaults::~ChaosFaults() { Stop(); }

void ChaosFaults::Start() {
  network_ = std::thread([this] { NetworkLoop(); });
  file_ = std::thread([this] { FileLoop(); });
}

void ChaosFaults::Stop() {
  {
    std::lock_guard<std::mutex> lock(sleepMutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (network_.joinable()) network_.join();
  if (file_.joinable()) file_.join();
  proxy_.SetDelay(milliseconds(0));
  proxy_.SetStalled(false);
  proxy_.SetStallAfterLogin(false);
  proxy_.SetRefusing(false);
}

bool ChaosFaults::Sleep(milliseconds span) {
  std::unique_lock<std::mutex> lock(sleepMutex_);
  wake_.wait_for(lock, span, [&] { return stopping_.load(); });
  return !stopping_;
}

milliseconds ChaosFaults::Draw(milliseconds longest) {
  std::lock_guard<std::mutex> lock(mutex_);
  const long long most = std::max<long long>(1, longest.count());
  return milliseconds(std::uniform_int_distribution<long long>(std::max<long long>(1, most / 10), most)(random_));
}

milliseconds ChaosFaults::Gap(milliseconds span) {
  std::lock_guard<std::mutex> lock(mutex_);
  const double mean = static_cast<double>(std::max<long long>(1, span.count()));
  const double drawn = std::exponential_distribution<double>(1.0 / mean)(random_);
  return milliseconds(static_cast<long long>(std::min(drawn, 3 * mean)));
}

void ChaosFaults::Count(const std::string& kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++fired_[kind];
}

void ChaosFaults::Problem(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  problems_.push_back(text);
}

std::map<std::string, long long> ChaosFaults::Fired() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fired_;
}

std::vector<std::string> ChaosFaults::Problems() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return problems_;
}

bool ChaosFaults::FileBlockedDuring(Clock::time_point from, Clock::time_point to) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(blocked_.begin(), blocked_.end(), [&](const Window& w) { return w.from <= to && from <= w.to; });
}

bool ChaosFaults::NetworkFaultedDuring(Clock::time_point from, Clock::time_point to) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(networkFaulted_.begin(), networkFaulted_.end(),
                     [&](const Window& w) { return w.from <= to && from <= w.to; });
}

std::string ChaosFaults::Next(const std::vector<std::string>& kinds, std::vector<std::string>& first) {
  std::string kind;
  if (!first.empty()) {
    kind = first.back();
    first.pop_back();
  } else {
    std::lock_guard<std::mutex> lock(mutex_);
    kind = kinds[std::uniform_int_distribution<size_t>(0, kinds.size() - 1)(random_)];
  }
  Count(kind);
  return kind;
}

void ChaosFaults::NetworkLoop() {
  std::vector<std::string> kinds = {"delay", "drop", "stall", "stall-after-login", "refuse"};
  if (!plan_.serverDir.empty()) kinds.push_back("server-restart");
  std::vector<std::string> first;
  if (plan_.everyKindFirst) {
    first = kinds;
    std::lock_guard<std::mutex> lock(mutex_);
    std::shuffle(first.begin(), first.end(), random_);
  }
  while (Sleep(Gap(plan_.gap))) {
    const std::string kind = Next(kinds, first);
    const auto from = Clock::now();
    if (kind == "delay") {
      proxy_.SetDelay(milliseconds(Draw(milliseconds(80)).count() + 5));
      Sleep(Draw(plan_.longest));
      proxy_.SetDelay(milliseconds(0));
    } else if (kind == "drop") {
      proxy_.DropAll();
    } else if (kind == "stall") {
      proxy_.SetStalled(true);
      Sleep(Draw(plan_.longest));
      proxy_.SetStalled(false);
    } else if (kind == "stall-after-login") {
      proxy_.SetStallAfterLogin(true);
      Sleep(Draw(plan_.longest));
      proxy_.SetStallAfterLogin(false);
      proxy_.DropAll();  // the stalled ones end as a vanished server's do
    } else if (kind == "refuse") {
      proxy_.SetRefusing(true);
      Sleep(Draw(plan_.longest));
      proxy_.SetRefusing(false);
    } else if (kind == "server-restart") {
      RestartServer(Draw(milliseconds(2000)));
    }
    Over(kind, from, true);
  }
}

void ChaosFaults::Over(const std::string& kind, Clock::time_point from, bool network) {
  std::lock_guard<std::mutex> lock(mutex_);
  over_.insert(kind);
  if (network) networkFaulted_.push_back({from, Clock::now()});
}

void ChaosFaults::RestartServer(milliseconds down) {
  const std::string pause = plan_.serverScript + " pause " + plan_.serverDir;
  const std::string resume = plan_.serverScript + " resume " + plan_.serverDir;
  if (std::system(pause.c_str()) != 0) {
    Problem("the test server could not be paused");
    return;
  }
  Sleep(down);
  // Up again whatever happens: a server left down would fail the final check, not the history.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (std::system(resume.c_str()) == 0) return;
  }
  Problem("the test server did not start again");
}

void ChaosFaults::FileLoop() {
  std::vector<std::string> kinds = {"file-lock"};
  if (!plan_.fullDiskFolder.empty()) kinds.push_back("full-disk");
  std::vector<std::string> first = plan_.everyKindFirst ? kinds : std::vector<std::string>{};
  while (Sleep(Gap(plan_.fileGap))) {
    if (!Exists(plan_.historyFile)) continue;  // no station has made it yet
    const std::string kind = Next(kinds, first);
    const auto from = Clock::now();
    if (kind == "file-lock") {
      HoldLock(Draw(plan_.lockHold));
    } else {
      FillDisk(Draw(plan_.diskFull));
    }
    Over(kind, from, false);
  }
}

// Another program in a write transaction on the stations' file (a sqlite3 shell left open, a
// backup): every station's writer waits for it.
void ChaosFaults::HoldLock(milliseconds span) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(plan_.historyFile.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return;
  }
  sqlite3_busy_timeout(db, 100);
  bool held = false;
  for (int attempt = 0; attempt < 50 && !stopping_; ++attempt) {
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
      held = true;
      break;
    }
  }
  if (held) {
    const auto from = Clock::now();
    Sleep(span);
    const auto to = Clock::now();
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    std::lock_guard<std::mutex> lock(mutex_);
    blocked_.push_back({from, to});
  }
  sqlite3_close(db);
}

// The small filesystem that holds the file filled to its last byte for a while.
void ChaosFaults::FillDisk(milliseconds span) {
  const std::string filler = plan_.fullDiskFolder + "/filler";
  const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    Problem("the filler could not be made: " + std::string(std::strerror(errno)));
    return;
  }
  static const std::vector<char> block(1 << 16, 0);
  const auto from = Clock::now();
  while (write(fd, block.data(), block.size()) > 0) {
  }
  for (size_t size = block.size() / 2; size > 0; size /= 2) {
    while (write(fd, block.data(), size) > 0) {
    }
  }
  Sleep(span);
  close(fd);
  unlink(filler.c_str());
  std::lock_guard<std::mutex> lock(mutex_);
  blocked_.push_back({from, Clock::now()});
}

}  // namespace corva::test
