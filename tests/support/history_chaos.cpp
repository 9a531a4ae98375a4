#include "support/history_chaos.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "support/chaos_faults.h"
#include "support/fault_proxy.h"
#include "support/json_value.h"
#include "support/process.h"

namespace corva::test {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How a station process is ended.
enum class Ending { Itself, Kill, Term, DoubleInterrupt };

const char* EndingName(Ending ending) {
  switch (ending) {
    case Ending::Kill: return "SIGKILL";
    case Ending::Term: return "SIGTERM";
    case Ending::DoubleInterrupt: return "double Ctrl+C";
    default: return "itself";
  }
}

// The longest a station process may take before it counts as hung.
constexpr milliseconds kHung{120000};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::string Text(const JsonValue& value) { return value.kind == JsonValue::Kind::String ? value.string : ""; }

int PortOf(const std::string& url) {
  const size_t at = url.find('@');
  return std::atoi(url.c_str() + url.find(':', at == std::string::npos ? url.find("://") + 3 : at) + 1);
}

// One station process and what became of it.
struct Station {
  std::string name, out, err, logs;
  int pid = -1;
  Ending planned = Ending::Itself;
  Clock::time_point started, killAt, ended;
  int signalsSent = 0;
  long long outSize = 0;            // of its output when last looked at
  int results = 0;                  // result lines printed so far
  Clock::time_point lastResult;     // when the last of them came
  std::string ending;       // how it ended
  bool byItself = false;    // it exited (a status), not killed by a signal
  int status = -1;
};

struct Slot {
  std::string ports;
  std::unique_ptr<BackgroundProcess> sim;
  std::unique_ptr<Station> running;
};

class Chaos {
 public:
  Chaos(const ChaosPlan& plan, std::FILE* progress) : plan_(plan), progress_(progress), random_(plan.seed) {}
  ChaosFigures Run();

 private:
  void Fail(const std::string& text) { figures_.failures.push_back(text); }
  void Say(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool Prepare();
  bool StartSimulator(Slot& slot);
  void Spawn(Slot& slot, int index);
  void Watch(Slot& slot);
  void Finish(Slot& slot);
  std::vector<std::string> Environment(const std::string& database) const;
  bool Read(const std::string& database, const std::string& what, std::map<std::string, JsonValue>* rows,
            std::map<std::string, std::string>* lines);
  void Check();

  ChaosPlan plan_;
  std::FILE* progress_;
  std::mt19937 random_;
  ChaosFigures figures_;
  std::string state_, historyFile_, package_, disk_;
  bool mounted_ = false;
  std::unique_ptr<FaultProxy> proxy_;
  std::unique_ptr<ChaosFaults> faults_;
  std::vector<std::unique_ptr<Station>> done_;
  long long serial_ = 0;
};

void Chaos::Say(const char* format, ...) {
  if (!progress_) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(progress_, format, args);
  va_end(args);
  std::fflush(progress_);
}

bool Chaos::Prepare() {
  std::filesystem::create_directories(plan_.work + "/logs");
  // The stations' state folder (and so their history file) on a small filesystem of its own,
  // which the faults fill for a while. Only root may mount one.
  disk_ = plan_.work + "/disk";
  std::filesystem::create_directories(disk_);
  if (!plan_.fullDisk) {
    figures_.fullDisk = "not asked for";
  } else if (geteuid() != 0) {
    figures_.fullDisk = "not made: mounting a small filesystem needs root (run as root for this fault)";
  } else if (mount("tmpfs", disk_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64m,mode=0755") != 0) {
    figures_.fullDisk = std::string("not made: tmpfs cannot be mounted: ") + std::strerror(errno);
  } else {
    mounted_ = true;
    figures_.fullDisk = "a 64 MiB tmpfs holding the history file, filled to its last byte";
  }
  state_ = disk_ + "/state";
  historyFile_ = state_ + "/corvadock-upgrader/history.sqlite3";
  std::filesystem::create_directories(state_ + "/corvadock-upgrader");

  // A small stack package: each dock is written in well under a second.
  const std::string image = plan_.work + "/stack.bin";
  package_ = plan_.work + "/stack.cbz";
  const auto made = RunProcess({plan_.binDir + "/corvadock-pack", "image", "--bsp", "S6RAMERIDOX V3.0.0", "--version",
                                "CORVA_DOCK_TYPE_KES_WIFI_MERIDOX_V1.0.27", "--size", "131072", "-o", image});
  const auto packed = RunProcess({plan_.binDir + "/corvadock-pack", "package", "-o", package_, image});
  if (made.status != 0 || packed.status != 0) {
    Fail("the package could not be made: " + made.err + packed.err);
    return false;
  }
  proxy_ = std::make_unique<FaultProxy>("127.0.0.1", PortOf(plan_.serverUrl));
  ChaosFaultPlan faults;
  faults.seed = plan_.seed;
  faults.gap = plan_.faultGap;
  faults.fileGap = plan_.fileFaultGap;
  faults.longest = plan_.longestNetworkFault;
  faults.lockHold = plan_.lockHold;
  faults.diskFull = plan_.diskFull;
  faults.historyFile = historyFile_;
  faults.fullDiskFolder = mounted_ ? disk_ : std::string();
  if (!plan_.serverDir.empty()) {
    faults.serverScript = plan_.sourceDir + "/tools/test-postgres.sh";
    faults.serverDir = plan_.serverDir;
  }
  faults.everyKindFirst = plan_.everyKindFirst;
  faults_ = std::make_unique<ChaosFaults>(faults, *proxy_);
  return true;
}

bool Chaos::StartSimulator(Slot& slot) {
  slot.sim.reset();
  std::filesystem::remove_all(slot.ports);
  slot.sim = std::make_unique<BackgroundProcess>(
      std::vector<std::string>{plan_.binDir + "/corvadock-sim", "--port-dir", slot.ports, "--devices",
                               std::to_string(plan_.docks), "--loader-delay", "300", "--boot-delay", "500"});
  for (int i = 0; i < plan_.docks; ++i) {
    if (!slot.sim->NextLine(10000)) {
      Fail("the simulator of " + slot.ports + " did not start");
      return false;
    }
  }
  return true;
}

std::vector<std::string> Chaos::Environment(const std::string& database) const {
  return {"XDG_STATE_HOME=" + state_, "CORVADOCK_HISTORY_DB=" + database};
}

void Chaos::Spawn(Slot& slot, int index) {
  auto station = std::make_unique<Station>();
  station->name = "chaos-" + std::to_string(index) + "-" + std::to_string(++serial_);
  station->out = plan_.work + "/logs/" + station->name + ".out";
  station->err = plan_.work + "/logs/" + station->name + ".err";
  station->logs = plan_.work + "/logs/" + station->name;
  // The first ones end in each way once (a short run meets every ending), then by draw.
  const long long n = serial_;
  if (plan_.everyKindFirst && n <= 3) {
    station->planned = n == 1 ? Ending::Kill : n == 2 ? Ending::Term : Ending::DoubleInterrupt;
  } else if (std::uniform_real_distribution<double>(0, 1)(random_) < plan_.killShare) {
    station->planned = static_cast<Ending>(std::uniform_int_distribution<int>(1, 3)(random_));
  }
  station->started = Clock::now();
  station->killAt =
      station->started + milliseconds(std::uniform_int_distribution<long long>(50, plan_.killWithin.count())(random_));
  const std::vector<std::string> argv = {plan_.binDir + "/corvadock-cli", "--all",      "--yes", "--json",
                                         "--port-dir",                     slot.ports,  "--station", station->name,
                                         "--log-dir",                      station->logs, package_};
  // The environment made before the fork: the child only calls what is safe after one.
  std::vector<std::string> environment = Environment(proxy_->Through(plan_.serverUrl));
  for (char** variable = environ; *variable; ++variable) {
    const std::string text = *variable;
    if (text.rfind("XDG_STATE_HOME=", 0) != 0 && text.rfind("CORVADOCK_HISTORY_DB=", 0) != 0) environment.push_back(text);
  }
  std::vector<char*> envp;
  for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(station->out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(station->err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  station->pid = pid;
  slot.running = std::move(station);
  ++figures_.processes;
}

// Sends the planned signals when their moment comes, and takes the process's end.
void Chaos::Watch(Slot& slot) {
  Station& s = *slot.running;
  const auto now = Clock::now();
  if (s.planned != Ending::Itself && now >= s.killAt && s.signalsSent == 0) {
    kill(s.pid, s.planned == Ending::Kill ? SIGKILL : s.planned == Ending::Term ? SIGTERM : SIGINT);
    ++s.signalsSent;
  } else if (s.planned == Ending::DoubleInterrupt && s.signalsSent == 1 && now >= s.killAt + milliseconds(100)) {
    kill(s.pid, SIGINT);
    ++s.signalsSent;
  }
  if (now - s.started > kHung && s.signalsSent < 10) {
    Fail(s.name + " hung: still running after " + std::to_string(kHung.count() / 1000) + " s");
    kill(s.pid, SIGKILL);
    s.signalsSent = 10;
  }
  struct stat out;
  if (stat(s.out.c_str(), &out) == 0 && out.st_size != s.outSize) {
    s.outSize = out.st_size;
    int results = 0;
    for (const std::string& line : Lines(ReadFile(s.out))) results += line.find("\"type\":\"result\"") != std::string::npos;
    if (results > s.results) s.lastResult = now;
    s.results = results;
  }
  int raw = 0;
  if (waitpid(s.pid, &raw, WNOHANG) != s.pid) return;
  s.ended = Clock::now();
  if (WIFEXITED(raw) && s.results > 0) {
    figures_.longestTail = std::max(figures_.longestTail, std::chrono::duration<double>(s.ended - s.lastResult).count());
  }
  s.byItself = WIFEXITED(raw);
  s.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  if (s.byItself) {
    s.ending = s.signalsSent ? std::string("exit after ") + EndingName(s.planned) : "exit";
  } else {
    s.ending = WTERMSIG(raw) == SIGKILL ? "SIGKILL" : WTERMSIG(raw) == SIGTERM ? "SIGTERM" : "signal " + std::to_string(WTERMSIG(raw));
  }
  Finish(slot);
}

void Chaos::Finish(Slot& slot) {
  std::unique_ptr<Station> station = std::move(slot.running);
  ++figures_.endings[station->ending];
  for (const std::string& line : Lines(ReadFile(station->out))) {
    const auto value = ParseJson(line);
    if (value && Text((*value)["type"]) == "dock") ++figures_.runsIdentified;
  }
  // A dock left in its loader by a kill starts the next station from a clean simulator.
  if (!station->byItself || station->status != 0) StartSimulator(slot);
  done_.push_back(std::move(station));
}

bool Chaos::Read(const std::string& database, const std::string& what, std::map<std::string, JsonValue>* rows,
                 std::map<std::string, std::string>* lines) {
  std::vector<std::string> argv = {"/usr/bin/env"};
  for (const std::string& variable : Environment(database)) argv.push_back(variable);
  argv.insert(argv.end(), {plan_.binDir + "/corvadock-cli", "history", "--json"});
  const auto listed = RunProcess(argv, 120);
  if (listed.status != 0) {
    Fail("`history --json` of " + what + " failed (" + std::to_string(listed.status) + "): " + listed.err);
    return false;
  }
  for (const std::string& line : Lines(listed.out)) {
    const auto value = ParseJson(line);
    if (!value) {
      Fail(what + ": not a JSON line: " + line);
      continue;
    }
    const std::string id = Text((*value)["run_id"]);
    if (rows->count(id)) Fail(what + ": run " + id + " listed twice");
    (*rows)[id] = *value;
    (*lines)[id] = line;
  }
  return true;
}

void Chaos::Check() {
  std::map<std::string, JsonValue> local, server;
  std::map<std::string, std::string> localLines, serverLines;
  if (!Read(historyFile_, "the local file", &local, &localLines) ||
      !Read(plan_.serverUrl, "the server", &server, &serverLines)) {
    return;
  }
  figures_.rowsLocal = static_cast<long long>(local.size());
  figures_.rowsServer = static_cast<long long>(server.size());
  // Each kind of failure counted, with its first few cases shown.
  auto failSome = [&](const std::string& kind, const std::string& text) {
    if (++figures_.failureKinds[kind] <= 3) Fail(kind + ": " + text);
  };
  // One row on each side, equal field for field.
  for (const auto& [id, line] : localLines) {
    auto there = serverLines.find(id);
    if (there == serverLines.end()) {
      failSome("in the local file only", id + ": " + line);
    } else if (there->second != line) {
      failSome("the two rows differ", id + "\n    local:  " + line + "\n    server: " + there->second);
    }
  }
  for (const auto& [id, line] : serverLines) {
    if (!localLines.count(id)) failSome("on the server only", id + ": " + line);
  }
  // One row per run: a station process writes each of its ports once.
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> byDock;
  for (const auto& [id, row] : local) byDock[{Text(row["station"]), Text(row["port"])}].push_back(id);
  for (const auto& [dock, ids] : byDock) {
    if (ids.size() > 1) failSome("one run, several rows", dock.first + " " + dock.second + ": " + std::to_string(ids.size()) + " rows");
  }
  for (const auto& station : done_) {
    std::map<std::string, int> results;  // port -> the outcome printed
    std::set<std::string> identified;
    for (const std::string& line : Lines(ReadFile(station->out))) {
      const auto value = ParseJson(line);
      if (!value) continue;
      const std::string type = Text((*value)["type"]), port = Text((*value)["port"]);
      if (type == "dock") identified.insert(port);
      if (type == "result" && !port.empty()) results[port] = static_cast<int>((*value)["id"].number);
    }
    auto row = [&](const std::string& port) -> const JsonValue* {
      auto it = byDock.find({station->name, port});
      return it == byDock.end() ? nullptr : &local[it->second.front()];
    };
    if (station->byItself) {
      // Ended by itself: each run it printed the end of is finished, with that outcome.
      for (const auto& [port, id] : results) {
        const JsonValue* r = row(port);
        if (!r) {
          failSome("a run ended by its process has no row", station->name + " (" + station->ending + ") " + port);
        } else if ((*r)["ended"].IsNull() || (id != 0 && (*r)["outcome"].number != id)) {
          failSome("a run ended by its process has another outcome in its row",
                   station->name + " (" + station->ending + ") ended " + port + " with " + std::to_string(id) + ": " +
                       localLines[Text((*r)["run_id"])]);
        }
      }
      for (const auto& [dock, ids] : byDock) {
        if (dock.first == station->name && local[ids.front()]["ended"].IsNull())
          failSome("a run of a process that ended by itself is unfinished", station->name + " (" + station->ending + ") " + dock.second);
      }
    } else {
      for (const std::string& port : identified) {
        if (row(port)) continue;
        if (faults_->FileBlockedDuring(station->started, station->ended)) {
          ++figures_.lostToKills;
        } else {
          failSome("a killed process's identified run has no row", station->name + " (" + station->ending + ") " + port);
        }
      }
    }
  }
}

ChaosFigures Chaos::Run() {
  const auto start = Clock::now();
  if (!Prepare()) return figures_;
  std::vector<Slot> slots(static_cast<size_t>(plan_.stations));
  for (size_t i = 0; i < slots.size(); ++i) {
    slots[i].ports = plan_.work + "/ports-" + std::to_string(i);
    if (!StartSimulator(slots[i])) return figures_;
  }
  faults_->Start();
  auto lastSaid = Clock::now();
  for (;;) {
    bool anyRunning = false;
    for (size_t i = 0; i < slots.size(); ++i) {
      if (slots[i].running) Watch(slots[i]);
      // A short run goes on until every kind of fault has met the stations too.
      const bool more = figures_.runsIdentified < plan_.runs || (plan_.everyKindFirst && !faults_->EveryKindFired());
      if (!slots[i].running && more && slots[i].sim) Spawn(slots[i], static_cast<int>(i));
      anyRunning = anyRunning || slots[i].running;
    }
    if (!anyRunning) break;
    if (Clock::now() - lastSaid > std::chrono::seconds(10)) {
      lastSaid = Clock::now();
      Say("chaos: %lld runs identified, %lld station processes, %.0f s\n", figures_.runsIdentified, figures_.processes,
          std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::this_thread::sleep_for(milliseconds(5));
  }
  faults_->Stop();
  figures_.faults = faults_->Fired();
  for (const std::string& problem : faults_->Problems()) Fail("fault: " + problem);
  slots.clear();

  // The faults gone: one sync, then both stores as a user reads them.
  std::vector<std::string> argv = {"/usr/bin/env"};
  for (const std::string& variable : Environment(plan_.serverUrl)) argv.push_back(variable);
  argv.insert(argv.end(), {plan_.binDir + "/corvadock-cli", "history", "sync"});
  const auto synced = RunProcess(argv, 300);
  Say("chaos: history sync: %s", synced.out.c_str());
  if (synced.status != 0) Fail("history sync failed (" + std::to_string(synced.status) + "): " + synced.err);
  Check();
  figures_.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (mounted_) umount2(disk_.c_str(), MNT_DETACH);
  return figures_;
}

}  // namespace

ChaosFigures RunChaos(const ChaosPlan& plan, std::FILE* progress) { return Chaos(plan, progress).Run(); }

std::string DescribeChaos(const ChaosPlan& plan, const ChaosFigures& f) {
  std::ostringstream out;
  out << plan.stations << " station processes at a time x " << plan.docks << " simulated docks, seed " << plan.seed
      << "\n";
  out << "station processes: " << f.processes << " (";
  bool first = true;
  for (const auto& [how, n] : f.endings) {
    out << (first ? "" : ", ") << how << " " << n;
    first = false;
  }
  out << ")\nruns that identified their dock: " << f.runsIdentified << "\n";
  out << "rows checked: " << f.rowsLocal << " in the file, " << f.rowsServer << " on the server\n";
  long long total = 0;
  out << "faults fired:";
  for (const auto& [kind, n] : f.faults) {
    out << " " << kind << " " << n;
    total += n;
  }
  out << " (" << total << " in all)\nfull disk: " << f.fullDisk << "\n";
  out << "rows a kill took while the file was locked or full: " << f.lostToKills << "\n";
  char tail[32];
  std::snprintf(tail, sizeof tail, "%.1f", f.longestTail);
  out << "the longest a station took to exit after its last result: " << tail << " s\n";
  long long failures = static_cast<long long>(f.failures.size());
  for (const auto& [kind, n] : f.failureKinds) failures += n - std::min<long long>(n, 3);
  out << "failures: " << failures << "\n";
  for (const auto& [kind, n] : f.failureKinds) out << "  " << n << " x " << kind << "\n";
  for (const std::string& failure : f.failures) out << "  " << failure << "\n";
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.0f", f.seconds);
  out << "time: " << seconds << " s\n";
  return out.str();
}

}  // namespace corva::test
