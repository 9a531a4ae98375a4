// Station mode (--all): three simulated docks in one port folder upgraded by one corvadock-cli
// process, each engine on its own port.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include <pty.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include "strings/terminal_text.h"
#include "support/cli_fixture.h"

namespace corva {
namespace {

using Station = test::CliProcessFixture;

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(Station, ThreeDocksEndWithTheirOwnOutcomesAndTheWorstExitStatus) {
  const std::string good = ports + "/corvadock-good";
  const std::string flat = ports + "/corvadock-flat";
  const std::string vanish = ports + "/corvadock-vanish";
  const std::string flash = dir / "flash";
  std::filesystem::create_directories(flash);
  auto simGood = StartSimulator({"--flash-out", flash}, "corvadock-good");
  auto simFlat = StartSimulator({"--battery", "1"}, "corvadock-flat");
  auto simVanish = StartSimulator({"--fault", "hangup@write:after=1"}, "corvadock-vanish");

  const std::string logs = dir / "logs";
  const std::string firmware = Stack("1.0.27");
  const auto run = Cli({"--all", "--json", "-y", "--log-dir", logs, firmware});
  EXPECT_EQ(run.status, 4) << run.out << run.err;  // the worst class: failed while writing

  std::map<std::string, test::JsonValue> results;
  for (const auto& line : JsonLines(run.out)) {
    ASSERT_EQ(line["port"].kind, test::JsonValue::Kind::String) << "a line without its port";
    if (line["type"].string == "result") results[line["port"].string] = line;
  }
  ASSERT_EQ(results.size(), 3u) << run.out;
  EXPECT_EQ(results[good]["id"].number, IDS_UPGRADE_COMPLETE_2);
  EXPECT_EQ(results[good]["exit"].number, 0);
  EXPECT_EQ(results[flat]["id"].number, IDS_BATTERY_CHARGING_REQUIRED);
  EXPECT_EQ(results[flat]["exit"].number, 1);
  EXPECT_EQ(results[vanish]["exit"].number, 4);

  // Byte for byte on the good dock.
  const auto written = pack::ReadFile(flash + "/corvadock-good-app.bin");
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, test::MeridoxStack("1.0.27"));

  // Each dock has a log of its own, and no engine touched another dock's port.
  for (const std::string& port : {good, flat, vanish}) {
    const std::string name = port.substr(port.find_last_of('/') + 1);
    const std::string log = ReadText(logs + "/" + name + ".log");
    ASSERT_FALSE(log.empty()) << name;
    for (size_t at = log.find(ports + "/"); at != std::string::npos; at = log.find(ports + "/", at + 1)) {
      EXPECT_EQ(log.compare(at, port.size(), port), 0) << name << " names " << log.substr(at, 60);
    }
  }
}

// --watch: a dock plugged in after the start is upgraded; once it comes back from its final
// reboot it is only identified (nothing is written twice); Ctrl+C ends the station.
TEST_F(Station, WatchUpgradesADockPluggedInLaterAndEndsOnCtrlC) {
  std::filesystem::create_directories(ports);
  test::BackgroundProcess cli({test::BinDir() + "/corvadock-cli", "--port-dir", ports, "--watch", "--json", "-y",
                               "--log-dir", dir / "logs", Stack("1.0.27")});
  auto sim = StartSimulator({}, "corvadock-late");
  const std::string port = ports + "/corvadock-late";
  auto nextResult = [&](int timeoutMs) -> std::optional<test::JsonValue> {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      const auto line = cli.NextLine(timeoutMs);
      if (!line) return std::nullopt;
      const auto value = test::ParseJson(*line);
      EXPECT_TRUE(value.has_value()) << *line;
      if (value && (*value)["type"].string == "result") return value;
    }
    return std::nullopt;
  };
  const auto first = nextResult(120000);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ((*first)["port"].string, port);
  EXPECT_EQ((*first)["id"].number, IDS_UPGRADE_COMPLETE_2);
  // The dock's reboot brings its port back: identified, and nothing left to write.
  const auto second = nextResult(30000);
  if (second) {
    EXPECT_EQ((*second)["port"].string, port);
    EXPECT_EQ((*second)["id"].number, 0);
    EXPECT_EQ((*second)["exit"].number, 0);
  }
  EXPECT_EQ(cli.SignalAndWait(SIGINT), 0);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The next line of `type` from a running station (others are kept in `seen`).
std::optional<test::JsonValue> NextOfType(test::BackgroundProcess& cli, const std::string& type, int timeoutMs,
                                          std::vector<test::JsonValue>* seen = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    const auto line = cli.NextLine(timeoutMs);
    if (!line) return std::nullopt;
    const auto value = test::ParseJson(*line);
    EXPECT_TRUE(value.has_value()) << *line;
    if (!value) continue;
    if (seen) seen->push_back(*value);
    if ((*value)["type"].string == type) return value;
  }
  return std::nullopt;
}

// --watch --identify: every dock, the one there at the start and the one plugged in later, is
// identified and its plan reported; none is ever told to switch into its loader.
TEST_F(Station, WatchWithIdentifyReportsEveryDockAndNeverSwitchesOne) {
  std::filesystem::create_directories(ports);
  const std::string earlyTrace = dir / "early.trace";
  const std::string lateTrace = dir / "late.trace";
  auto early = test::StartTracedSimulator(ports, "corvadock-early", earlyTrace);
  test::BackgroundProcess cli({test::BinDir() + "/corvadock-cli", "--port-dir", ports, "--watch", "--identify", "--json",
                               "-y", "--log-dir", dir / "logs", Stack("1.0.27")});
  std::vector<test::JsonValue> lines;
  const auto first = NextOfType(cli, "result", 60000, &lines);
  ASSERT_TRUE(first.has_value());
  auto late = test::StartTracedSimulator(ports, "corvadock-late", lateTrace);
  const auto second = NextOfType(cli, "result", 60000, &lines);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(cli.SignalAndWait(SIGINT), 0);
  early->Stop();
  late->Stop();

  std::map<std::string, test::JsonValue> docks, results;
  for (const auto& line : lines) {
    if (line["type"].string == "dock") docks[line["port"].string] = line;
    if (line["type"].string == "result") results[line["port"].string] = line;
  }
  for (const std::string name : {"corvadock-early", "corvadock-late"}) {
    SCOPED_TRACE(name);
    const std::string port = ports + "/" + name;
    ASSERT_EQ(docks.count(port), 1u);
    EXPECT_TRUE(docks[port]["identify_only"].boolean);
    ASSERT_EQ(docks[port]["plan"].array.size(), 1u);
    const auto& plan = docks[port]["plan"].array[0];
    EXPECT_EQ(plan["kind"].string, "stack");
    EXPECT_EQ(plan["action"].string, "write");
    EXPECT_EQ(plan["old"].string, "1.0.20");
    EXPECT_EQ(plan["new"].string, "1.0.27");
    EXPECT_EQ(results[port]["exit"].number, 0);
    EXPECT_EQ(results[port]["text"].string, "would write stack 1.0.20 -> 1.0.27");
    // The commands as received, in any case.
    std::string trace = ReadText(name == "corvadock-early" ? earlyTrace : lateTrace);
    std::transform(trace.begin(), trace.end(), trace.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_NE(trace.find("rx at+hwver"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("rx at+upapp"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("rx at+upboot"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("rx at+wupg"), std::string::npos) << trace;
  }
}

// --watch: a dock whose write is answered OK but that comes back from its reboot with its old
// version is reported once as a failure, with the versions it reports, and not written again.
TEST_F(Station, WatchReportsOnceADockThatDidNotTakeItsImage) {
  std::filesystem::create_directories(ports);
  const std::string trace = dir / "stubborn.trace";
  auto sim = test::StartTracedSimulator(ports, "corvadock-stubborn", trace, {"--keeps-version"});
  test::BackgroundProcess cli({test::BinDir() + "/corvadock-cli", "--port-dir", ports, "--watch", "--json", "-y",
                               "--log-dir", dir / "logs", Stack("1.0.27")});
  const auto written = NextOfType(cli, "result", 120000);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ((*written)["id"].number, IDS_UPGRADE_COMPLETE_2);
  const auto back = NextOfType(cli, "result", 60000);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ((*back)["text"].string, "the dock still reports 1.0.20 after the write");
  EXPECT_EQ((*back)["exit"].number, 4);
  EXPECT_EQ((*back)["class"].string, "write-failed");
  EXPECT_EQ(cli.SignalAndWait(SIGINT), 4);
  sim->Stop();
  EXPECT_EQ(Count(ReadText(trace), "bytes finished"), 1u) << "written more than once";
}

TEST_F(Station, NoDockOnAnyPortEndsWithStatusThree) {
  std::filesystem::create_directories(ports);
  const auto run = Cli({"--all", "--log-dir", dir / "logs", Stack("1.0.27")});
  EXPECT_EQ(run.status, 3) << run.out << run.err;
  EXPECT_EQ(Cli({"--all", "--port", "x", Stack("1.0.27")}).status, 2);
}

// With no port at all, --json still ends with a result line: about no port, exit 3.
TEST_F(Station, NoPortAtAllStillEndsWithAJsonResult) {
  std::filesystem::create_directories(ports);
  const auto run = Cli({"--all", "--json", "--log-dir", dir / "logs", Stack("1.0.27")});
  EXPECT_EQ(run.status, 3) << run.out << run.err;
  const auto lines = JsonLines(run.out);
  ASSERT_EQ(lines.size(), 1u) << run.out;
  EXPECT_EQ(lines[0]["type"].string, "result");
  EXPECT_EQ(lines[0]["port"].kind, test::JsonValue::Kind::Null);
  EXPECT_EQ(lines[0]["exit"].number, 3);
  EXPECT_EQ(lines[0]["class"].string, "no-device");
}

// The second Ctrl+C stops every dock and says what it stopped: a dock told to switch into its
// loader (here one whose loader erases for a minute) may be half written; a dock still being
// looked for (a port on which nothing answers) was not touched.
TEST_F(Station, ASecondCtrlCSaysWhetherEachDockWasStoppedWhileWriting) {
  auto simErasing = StartSimulator({"--erase-delay", "60000"}, "corvadock-erasing");
  int master = -1;
  int slave = -1;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  const std::string silent = ports + "/corvadock-silent";
  std::filesystem::create_symlink(name, silent);

  test::BackgroundProcess cli({test::BinDir() + "/corvadock-cli", "--port-dir", ports, "--all", "--json", "-y",
                               "--log-dir", dir / "logs", Stack("1.0.27")});
  // Wait for the erasing dock's report: its loader switch follows at once.
  bool reported = false;
  std::vector<test::JsonValue> lines;
  while (!reported) {
    const auto line = cli.NextLine(60000);
    ASSERT_TRUE(line.has_value()) << "the erasing dock was never reported";
    const auto value = test::ParseJson(*line);
    ASSERT_TRUE(value.has_value()) << *line;
    lines.push_back(*value);
    reported = (*value)["type"].string == "dock" && (*value)["port"].string == ports + "/corvadock-erasing";
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // into the loader's erase
  EXPECT_EQ(cli.SignalAndWait(SIGINT, 1000), -1);        // the first: it waits for the running docks
  const int status = cli.SignalAndWait(SIGINT, 60000);
  EXPECT_EQ(status, 4);
  std::map<std::string, test::JsonValue> results;
  while (const auto line = cli.NextLine(2000)) {
    const auto value = test::ParseJson(*line);
    ASSERT_TRUE(value.has_value()) << *line;
    if ((*value)["type"].string == "result") results[(*value)["port"].string] = *value;
  }
  close(master);
  close(slave);
  ASSERT_EQ(results.size(), 2u);
  const auto& erasing = results[ports + "/corvadock-erasing"];
  EXPECT_EQ(erasing["text"].string, "stopped while writing");
  EXPECT_EQ(erasing["exit"].number, 4);
  const auto& quiet = results[silent];
  EXPECT_EQ(quiet["text"].string, "stopped before writing");
  EXPECT_EQ(quiet["exit"].number, 1);
}

// What a terminal of `width` columns shows after `bytes`: the live table's cursor movements
// (up, carriage return, erase below) carried out, a line that reaches the edge wrapped as a
// terminal wraps it (and counted).
struct Screen {
  explicit Screen(size_t width) : width(width) {}
  size_t width;
  std::vector<std::string> rows{std::string()};
  std::vector<size_t> columns{0};  // the columns each row holds
  size_t row = 0, column = 0;
  int wraps = 0;

  void Feed(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        size_t end = i + 2;
        int n = 0;
        while (end < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[end]))) n = n * 10 + (bytes[end++] - '0');
        if (end >= bytes.size()) break;
        if (bytes[end] == 'A') {
          row -= std::min<size_t>(row, static_cast<size_t>(std::max(n, 1)));
        } else if (bytes[end] == 'J') {
          rows.resize(row + 1);
          columns.resize(row + 1);
          Cut();
        }
        i = end + 1;
      } else if (c == '\r') {
        column = 0;
        ++i;
      } else if (c == '\n') {
        Down();
        column = 0;
        ++i;
      } else {
        size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        const std::string character = bytes.substr(i, length);
        const size_t w = DisplayWidth(character);
        if (column + w > width) {  // the edge: the terminal goes on on the next line
          ++wraps;
          Down();
          column = 0;
        }
        Cut();
        rows[row] += character;
        columns[row] += w;
        column += w;
        i += length;
      }
    }
  }
  void Down() {
    ++row;
    if (row >= rows.size()) {
      rows.emplace_back();
      columns.push_back(0);
    }
  }
  // Writing at `column` replaces what the row held from there (enough for a table drawn afresh).
  void Cut() {
    if (columns[row] <= column) return;
    rows[row] = std::string(CutToWidth(rows[row], column));
    columns[row] = DisplayWidth(rows[row]);
  }
};

// The live table on terminals of 80 and 120 columns, with three docks written at once: no line
// reaches the edge, and what stays on the screen is one table (one header), the summary below it.
TEST_F(Station, TheLiveTableFitsTheTerminalAndItsRedrawLeavesNoCopies) {
  for (const unsigned short width : {80, 120}) {
    SCOPED_TRACE(width);
    std::filesystem::remove_all(ports);
    std::vector<std::unique_ptr<test::BackgroundProcess>> sims;
    for (const char* name : {"corvadock-a", "corvadock-b", "corvadock-c"}) sims.push_back(StartSimulator({"--pace"}, name));
    // Written for a few seconds at the paced line rate: the table is redrawn many times.
    dir.Write("big.cbz", pack::MakePackage({{"stack.bin", test::MeridoxStack("1.0.27", 400000)}}));
    winsize size{};
    size.ws_col = width;
    size.ws_row = 50;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string cli = test::BinDir() + "/corvadock-cli";
      const std::string logs = dir / "logs";
      const std::string firmware = dir / "big.cbz";
      // Standard error shares the terminal: nothing but the table is wanted on it.
      execl(cli.c_str(), cli.c_str(), "--port-dir", ports.c_str(), "--all", "-y", "--no-history", "--log-dir",
            logs.c_str(), firmware.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<size_t>(n));
    close(master);
    int raw = 0;
    waitpid(pid, &raw, 0);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << output;
    EXPECT_GT(Count(output, "\x1b[J"), 4u) << "the table was hardly redrawn";

    Screen screen(width);
    screen.Feed(output);
    EXPECT_EQ(screen.wraps, 0);
    // The live table's header and the summary's, each once; each dock's row in both, with the
    // stack it has after the run and its outcome.
    size_t headers = 0, summaries = 0, docks = 0;
    std::string shown;
    for (const std::string& row : screen.rows) {
      shown += row + "\n";
      headers += row.rfind("port ", 0) == 0 ? 1 : 0;
      summaries += row == "summary:" ? 1 : 0;
      if (row.rfind("corvadock-", 0) == 0) {
        ++docks;
        EXPECT_NE(row.find(" 1.0.27 "), std::string::npos) << row;
        EXPECT_NE(row.find(" Upgrade has been"), std::string::npos) << row;
      }
    }
    EXPECT_EQ(headers, 2u) << shown;
    EXPECT_EQ(summaries, 1u) << shown;
    EXPECT_EQ(docks, 6u) << shown;
  }
}

}  // namespace
}  // namespace corva
