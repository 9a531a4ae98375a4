// Ctrl+C, SIGTERM and SIGHUP sent to real corvadock-cli processes at several moments of a run
// against the simulator: before the loader switch, in the download, between two images, in a
// station. Each case checks what the user is told (the notices and the result line), the exit
// status, the run's row in the history file, and the simulator's own account of what it received.
// Then the run after an interruption, which finds no dock, says which dock was left half written.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "history/sqlite_history.h"
#include "strings/string_ids.h"
#include "support/cli_fixture.h"
#include "ui_common/port_hints.h"

namespace corva {
namespace {

using history::RunRecord;
using test::BinDir;
using test::JsonValue;
using Clock = std::chrono::steady_clock;

constexpr const char* kImei = "356938035643809";  // the simulator's loader

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct CliInterrupt : test::CliProcessFixture {
  std::string state = dir / "state";
  test::EnvScope stateHome{"XDG_STATE_HOME", state};
  std::string file = state + "/corvadock-upgrader/history.sqlite3";
  std::string trace = dir / "sim.trace";
  std::vector<JsonValue> lines;  // every line the run under test printed

  // A stack big enough that its download at the paced line rate lasts several seconds.
  std::string BigStack() {
    return dir.Write("big.cbz", pack::MakePackage({{"stack.bin", test::MeridoxStack("1.0.27", 600000)}}));
  }

  std::unique_ptr<test::BackgroundProcess> StartCli(std::vector<std::string> options) {
    std::vector<std::string> argv = {BinDir() + "/corvadock-cli", "--port-dir", ports, "--json", "-y"};
    argv.insert(argv.end(), options.begin(), options.end());
    return std::make_unique<test::BackgroundProcess>(argv);
  }

  // Reads the run's lines until one satisfies `wanted`; false when none came in time.
  template <typename Wanted>
  bool Until(test::BackgroundProcess& cli, Wanted wanted, int timeoutMs = 60000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
      const auto line = cli.NextLine(timeoutMs);
      if (!line) return false;
      const auto value = test::ParseJson(*line);
      EXPECT_TRUE(value.has_value()) << *line;
      if (!value) continue;
      lines.push_back(*value);
      if (wanted(*value)) return true;
    }
    return false;
  }
  static bool Writing(const JsonValue& line) {
    return line["type"].string == "progress" && line["kind"].string == "stack" && line["bytes"].number > 0;
  }

  // Signals the run and takes what it printed up to its end; its exit status, and how long it took.
  int SignalToEnd(test::BackgroundProcess& cli, int signal, Clock::duration* took = nullptr) {
    const auto sent = Clock::now();
    const int status = cli.SignalAndWait(signal, 30000);
    if (took) *took = Clock::now() - sent;
    while (const auto line = cli.NextLine(1000)) {
      if (auto value = test::ParseJson(*line)) lines.push_back(*value);
    }
    return status;
  }
  // Still running `ms` after a signal: the signal did not end it.
  static bool GoesOn(test::BackgroundProcess& cli, int signal, int ms) { return cli.SignalAndWait(signal, ms) == -1; }

  const JsonValue* Last(const std::string& type) const {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      if ((*it)["type"].string == type) return &*it;
    }
    return nullptr;
  }
  bool Noticed(const std::string& text) const {
    for (const auto& line : lines) {
      if (line["type"].string == "notice" && line["text"].string == text) return true;
    }
    return false;
  }

  RunRecord OnlyRow() {
    std::string why;
    auto store = history::SqliteHistory::Open(file, &why);
    EXPECT_TRUE(store) << why;
    if (!store) return {};
    const auto rows = store->Runs({});
    EXPECT_TRUE(rows && rows->size() == 1u) << (rows ? rows->size() : 0) << " rows";
    return rows && !rows->empty() ? rows->front() : RunRecord{};
  }

  // The row of a run stopped as it stood: ended with the stop's text and class, no message.
  void ExpectStoppedRow(const std::string& text, int exitClass) {
    const RunRecord row = OnlyRow();
    EXPECT_TRUE(row.ended);
    EXPECT_EQ(row.outcome, std::nullopt);
    EXPECT_EQ(row.outcomeText, text);
    EXPECT_EQ(row.exitClass, exitClass);
  }
  void ExpectResult(const std::string& text, int exit, const std::string& className) {
    const JsonValue* result = Last("result");
    ASSERT_NE(result, nullptr) << "no result line";
    EXPECT_EQ((*result)["id"].number, 0);
    EXPECT_EQ((*result)["text"].string, text);
    EXPECT_EQ((*result)["exit"].number, exit);
    EXPECT_EQ((*result)["class"].string, className);
    EXPECT_EQ(&lines.back(), result) << "the result line is the last";
  }
};

// A dock still being identified has nothing half written: one Ctrl+C ends the run at once, says
// so, and the dock never hears of its loader.
TEST_F(CliInterrupt, OneCtrlCBeforeTheSwitchStopsAtOnce) {
  auto sim = test::StartTracedSimulator(ports, "corvadock", trace, {"--fault", "silence@hwver:count=all"});
  auto cli = StartCli({Stack("1.0.27")});
  ASSERT_TRUE(Until(*cli, [](const JsonValue& l) { return l["type"].string == "status"; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the dock is being asked
  Clock::duration took{};
  EXPECT_EQ(SignalToEnd(*cli, SIGINT, &took), 1);
  EXPECT_LT(took, std::chrono::seconds(3)) << "not at once";
  ExpectResult("stopped before writing", 1, "refused");
  EXPECT_FALSE(Noticed(ui::LeftInLoaderAdvice())) << "nothing was left in a loader";
  ExpectStoppedRow("stopped before writing", 1);
  sim->Stop();
  const std::string told = ReadText(trace);
  EXPECT_TRUE(Contains(told, "rx at+hwver")) << told;
  EXPECT_FALSE(Contains(told, "rx AT+UPAPP")) << told;
}

// The dock already runs the package, and its question waits on the terminal: Ctrl+C stops the run
// at once, the question answered no, nothing written.
TEST_F(CliInterrupt, ACtrlCAtAQuestionOnTheTerminalStopsAtOnce) {
  auto sim = test::StartTracedSimulator(ports, "corvadock", trace, {"--version-text", "1.0.27 Mar 10 2016 14:22:05"});
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::string cli = BinDir() + "/corvadock-cli";
    const std::string firmware = Stack("1.0.27");
    execl(cli.c_str(), cli.c_str(), "--port-dir", ports.c_str(), firmware.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string output;
  auto readFor = [&](int ms, const std::string& until) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline && (until.empty() || !Contains(output, until))) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) return;
      output.append(buffer, static_cast<size_t>(n));
    }
  };
  readFor(30000, "[y/n] ");
  ASSERT_TRUE(Contains(output, "Do you want to upgrade it again? [y/n] ")) << output;
  const auto sent = Clock::now();
  kill(pid, SIGINT);
  int raw = 0;
  while (waitpid(pid, &raw, WNOHANG) == 0 && Clock::now() - sent < std::chrono::seconds(10)) readFor(100, "");
  readFor(500, "");
  close(master);
  EXPECT_LT(Clock::now() - sent, std::chrono::seconds(3)) << output;
  if (waitpid(pid, &raw, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &raw, 0);
  }
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << output;
  EXPECT_TRUE(Contains(output, "[no: the run is being stopped]")) << output;
  EXPECT_TRUE(Contains(output, "result 0: stopped before writing")) << output;
  ExpectStoppedRow("stopped before writing", 1);
  sim->Stop();
  EXPECT_FALSE(Contains(ReadText(trace), "rx AT+UPAPP"));
}

// In the download the first Ctrl+C only warns, and the write goes on; the second stops it, says
// what to do, and the row says so. The next run finds no dock (the dock waits in its loader) and
// says which dock was left half written, where and when.
TEST_F(CliInterrupt, WhileWritingTheFirstCtrlCWarnsTheSecondStopsAndTheNextRunSaysWhy) {
  auto sim = test::StartTracedSimulator(ports, "corvadock", trace, {"--pace"});
  auto cli = StartCli({BigStack()});
  ASSERT_TRUE(Until(*cli, Writing)) << "the download never started";
  EXPECT_TRUE(GoesOn(*cli, SIGINT, 1500)) << "one Ctrl+C ended the write";
  ASSERT_TRUE(Until(*cli, [](const JsonValue& l) { return l["type"].string == "notice"; }, 5000));
  EXPECT_TRUE(Contains(Last("notice")->operator[]("text").string, "leaves it in its loader"));
  const size_t before = lines.size();
  ASSERT_TRUE(Until(*cli, Writing, 10000)) << "the write did not go on";
  EXPECT_GT(lines.size(), before);
  Clock::duration took{};
  EXPECT_EQ(SignalToEnd(*cli, SIGINT, &took), 4);
  EXPECT_LT(took, std::chrono::seconds(5));
  ExpectResult("stopped while writing", 4, "write-failed");
  EXPECT_TRUE(Noticed(ui::LeftInLoaderAdvice()));
  ExpectStoppedRow("stopped while writing", 4);
  EXPECT_EQ(OnlyRow().imei, kImei);
  const std::string told = ReadText(trace);
  EXPECT_TRUE(Contains(told, "rx frame 'W'")) << "the dock was being written";
  EXPECT_FALSE(Contains(told, "image of")) << "no image finished: " << told.substr(told.size() - 400);

  const auto next = Cli({"-y", BigStack()});
  EXPECT_EQ(next.status, 3) << next.out << next.err;
  EXPECT_TRUE(Contains(next.out, "result 142: CorvaDock not found")) << next.out;
  EXPECT_TRUE(Contains(next.err, std::string("left the dock with IMEI ") + kImei + " half written (stopped while writing)"))
      << next.err;
  EXPECT_TRUE(Contains(next.err, " on " + ports + "/corvadock,")) << next.err;
  EXPECT_TRUE(Contains(next.err, ui::LeftInLoaderAdvice())) << next.err;
}

// Two images: the module written and taken, the dock on its way into its loader for the stack.
TEST_F(CliInterrupt, BetweenTwoImagesTheStopCountsAsWhileWriting) {
  auto sim = test::StartTracedSimulator(ports, "corvadock", trace, {"--loader-delay", "15000"});
  const std::string package = dir.Write(
      "meridox.cbz",
      pack::MakePackage({{"rm5200.zip", test::ModuleArchive()}, {"stack.bin", test::MeridoxStack("1.0.27")}}));
  auto cli = StartCli({package});
  ASSERT_TRUE(Until(*cli, [](const JsonValue& l) {
    return l["type"].string == "status" && l["id"].number == static_cast<double>(IDS_SECOND_INIT_IN_PROGRESS);
  })) << "the module was never written";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the stack's loader switch sent
  EXPECT_TRUE(GoesOn(*cli, SIGINT, 1000));
  EXPECT_EQ(SignalToEnd(*cli, SIGINT), 4);
  ExpectResult("stopped while writing", 4, "write-failed");
  ExpectStoppedRow("stopped while writing", 4);
  EXPECT_EQ(OnlyRow().imagesWritten, (std::vector<std::string>{"module"}));
  sim->Stop();
  const std::string told = ReadText(trace);
  EXPECT_TRUE(Contains(told, "module image of")) << told;
  EXPECT_TRUE(Contains(told, "rx AT+UPAPP")) << told;
  EXPECT_FALSE(Contains(told, "app image of")) << "the stack was written";
}

// SIGTERM and SIGHUP (the terminal closed) stop a write at once, as a second Ctrl+C does, in a
// single run and in a station; the row is completed all the same.
TEST_F(CliInterrupt, TerminationAndHangUpStopAWriteAtOnce) {
  struct Case {
    const char* name;
    int signal;
    bool station;
  };
  const Case cases[] = {
      {"SIGTERM, single run", SIGTERM, false},
      {"SIGHUP, single run", SIGHUP, false},
      {"SIGTERM, station", SIGTERM, true},
      {"SIGHUP, station", SIGHUP, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(state);
    lines.clear();
    auto sim = test::StartTracedSimulator(ports, "corvadock", trace, {"--pace"});
    std::vector<std::string> options = {BigStack()};
    if (c.station) options = {"--all", "--log-dir", dir / "logs", BigStack()};
    auto cli = StartCli(options);
    ASSERT_TRUE(Until(*cli, Writing)) << "the download never started";
    Clock::duration took{};
    EXPECT_EQ(SignalToEnd(*cli, c.signal, &took), 4);
    EXPECT_LT(took, std::chrono::seconds(5));
    ExpectResult("stopped while writing", 4, "write-failed");
    EXPECT_TRUE(Noticed(ui::LeftInLoaderAdvice())) << "what to do";
    ExpectStoppedRow("stopped while writing", 4);
    sim->Stop();
    EXPECT_FALSE(Contains(ReadText(trace), "image of")) << "an image finished";
  }
}

}  // namespace
}  // namespace corva
