// corvadock-cli's history when the file system is against it: another program holding the file
// locked past the end of a station, a full disk, a read-only mount, a planted symbolic link, and
// the file's mode. Every run goes on as usual; what the user is told names the real cause.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "history/pending_runs.h"
#include "history/sqlite_history.h"
#include "support/read_file.h"
#include "support/cli_fixture.h"
#include "support/held_lock.h"

namespace corva {
namespace {

using history::RunRecord;
using test::BinDir;

int ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

struct CliHistoryFaults : test::CliProcessFixture {
  test::EnvScope stateHome{"XDG_STATE_HOME", dir / "state"};

  std::vector<RunRecord> Rows(const std::string& path) {
    std::string why;
    auto store = history::SqliteHistory::OpenForReading(path, &why);
    EXPECT_TRUE(store) << why;
    if (!store) return {};
    auto rows = store->Runs({});
    return rows ? *rows : std::vector<RunRecord>{};
  }
  // `script` run by sh in a mount namespace of its own (as the user, mapped to root there), with
  // "$1" a folder to mount a file system on; false when this machine allows no such namespace.
  // The script may call `readonly_mount FOLDER` to make the file system mounted there read-only: a
  // remount where the kernel takes one, else a read-only bind of the folder onto itself (some
  // sandboxes refuse a tmpfs remount in a user namespace but let a bind mount's flags change).
  static constexpr const char* kReadOnly =
      "readonly_mount() { mount -o remount,ro \"$1\" 2>/dev/null || "
      "{ mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\"; }; }; ";
  static bool CanMount(const std::string& folder) {
    return test::RunProcess({"/usr/bin/unshare", "-rm", "/bin/sh", "-c", "mount -t tmpfs tmpfs \"$1\"", "sh", folder})
               .status == 0;
  }
  // Whether a file on a tmpfs made read-only here can be read and not written; `why` says what
  // the machine printed when it cannot.
  bool CanMountReadOnly(const std::string& folder, std::string* why) {
    const auto probe = InMountSpace(
        "mount -t tmpfs tmpfs \"$1\"; echo seen > \"$1/f\"; readonly_mount \"$1\"; "
        "grep -q seen \"$1/f\"; if (echo x > \"$1/f\") 2>/dev/null; then echo 'still writable' >&2; exit 1; fi",
        {folder});
    *why = probe.err;
    return probe.status == 0;
  }
  test::ProcessResult InMountSpace(const std::string& script, std::vector<std::string> arguments) {
    std::vector<std::string> argv = {"/usr/bin/unshare", "-rm", "/bin/sh", "-c",
                                     std::string("set -e; ") + kReadOnly + script, "sh"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test::RunProcess(argv);
  }
  // A history holding one finished run, "seeded", to copy onto a small disk.
  std::string SeedFile() {
    const std::string seed = dir / "seed.sqlite3";
    auto store = history::SqliteHistory::Open(seed, nullptr);
    EXPECT_TRUE(store);
    if (!store) return seed;
    RunRecord r;
    r.runId = "seeded";
    r.started = "2026-12-01T00:00:00.000Z";
    r.ended = "2026-12-01T00:01:00.000Z";
    r.frontEnd = "cli";
    r.revision = 4;
    EXPECT_TRUE(store->Put(r));
    return seed;
  }
  struct DiskCase {
    const char* name;
    const char* prepare;  // with the small disk mounted on "$1" and the seed file in "$2"
    const char* cause;
  };
  // Each case: a run that finds no dock (3 without a history) with its history on a small disk
  // prepared as the case says; the run still ends 3 and names the cause, never a damaged file.
  void RunOnSmallDisk(const std::string& mount, const std::vector<DiskCase>& cases) {
    const std::string noPorts = dir / "no-ports";
    std::filesystem::create_directories(noPorts);
    const std::string package = Stack("1.0.27");
    const std::string seed = SeedFile();
    const std::string cli = BinDir() + "/corvadock-cli";
    const std::vector<std::string> identify = {cli, "--port-dir", noPorts, "--identify", package};
    ASSERT_EQ(test::RunProcess({cli, "--port-dir", noPorts, "--identify", "--no-history", package}).status, 3);
    for (const DiskCase& c : cases) {
      std::vector<std::string> arguments = {mount, seed};
      arguments.insert(arguments.end(), identify.begin(), identify.end());
      arguments.push_back("--history-db");
      arguments.push_back(mount + "/history.sqlite3");
      const auto result = InMountSpace(
          std::string("mount -t tmpfs -o size=192k tmpfs \"$1\"; ") + c.prepare + "; shift 2; exec \"$@\"", arguments);
      EXPECT_EQ(result.status, 3) << c.name << ": the run ends as without a history\n" << result.out << result.err;
      EXPECT_NE(result.err.find(c.cause), std::string::npos) << c.name << ": " << result.err;
      EXPECT_EQ(result.err.find("damaged"), std::string::npos) << c.name << ": " << result.err;
      EXPECT_EQ(result.err.find("not an error"), std::string::npos) << c.name << ": " << result.err;
    }
  }
};

// A station of four docks while the sqlite3 shell holds the file's write lock: the station ends
// within 5 s of its last run, its rows wait beside the file, and the next open takes them in.
TEST_F(CliHistoryFaults, AStationEndsInTimeWhateverHoldsTheFileLocked) {
  const std::string file = dir / "history.sqlite3";
  ASSERT_TRUE(history::SqliteHistory::Open(file, nullptr));
  constexpr int kDocks = 4;
  test::BackgroundProcess sim({BinDir() + "/corvadock-sim", "--port-dir", ports, "--devices", std::to_string(kDocks),
                               "--loader-delay", "300", "--boot-delay", "500"});
  for (int d = 0; d < kDocks; ++d) ASSERT_TRUE(sim.NextLine());
  const std::string package = Stack("1.0.27");
  test::HeldLock lock(file, dir / "lock.fifo");
  ASSERT_TRUE(lock.locked());

  test::BackgroundProcess station({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", BinDir() + "/corvadock-cli", "--all",
                                   "--yes", "--json", "--port-dir", ports, "--log-dir", dir / "logs", "--history-db",
                                   file, package});
  std::string output;
  auto last = std::chrono::steady_clock::now();
  while (auto line = station.NextLine(120000)) {
    output += *line + "\n";
    // The station's own lines; the history's words at its end come after its last run.
    if (line->rfind("{", 0) == 0) last = std::chrono::steady_clock::now();
  }
  const int status = station.SignalAndWait(0, 120000);
  const auto ended = std::chrono::steady_clock::now();
  EXPECT_EQ(status, 0) << output;
  EXPECT_LE(ended - last, std::chrono::seconds(5)) << "the end waited on the lock:\n" << output;
  EXPECT_NE(output.find(history::PendingPath(file)), std::string::npos) << "told where the runs wait:\n" << output;
  EXPECT_TRUE(Rows(file).empty());

  lock.Release();
  // A read lists what is in the file, and says what waits beside it.
  const auto read = test::RunProcess({BinDir() + "/corvadock-cli", "history", "--history-db", file, "--json"});
  EXPECT_EQ(read.status, 0);
  EXPECT_NE(read.err.find("4 more runs wait in " + history::PendingPath(file) +
                          " (the history was locked or its disk full when their program ended)"),
            std::string::npos)
      << read.err;
  // The next open for writing takes them in.
  const auto merge = test::RunProcess(
      {BinDir() + "/corvadock-cli", "history", "--history-db", file, "prune", "--before", "2000-01-01", "-y"});
  EXPECT_EQ(merge.status, 0) << merge.err;
  const auto rows = Rows(file);
  ASSERT_EQ(rows.size(), static_cast<size_t>(kDocks));
  for (const RunRecord& r : rows) {
    EXPECT_TRUE(r.ended) << r.runId;
    EXPECT_EQ(r.outcome, 149) << r.runId;
    EXPECT_EQ(r.imei, "356938035643809") << r.runId;
  }
  EXPECT_FALSE(std::filesystem::exists(history::PendingPath(file)));
}

// The file's mode is the user's alone, and a symbolic link in its place is never followed: not to
// a file elsewhere that does not exist yet, nor to an empty file that would become a history.
TEST_F(CliHistoryFaults, TheFileIsTheUsersAloneAndNoLinkIsFollowed) {
  auto sim = StartSimulator();
  const std::string package = Stack("1.0.27");
  const mode_t old = umask(022);
  const std::string fresh = dir / "fresh.sqlite3";
  const auto made = Cli({"--identify", "--history-db", fresh, package});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(ModeOf(fresh), 0600);
  for (const char* beside : {"-wal", "-shm", ".pending"}) {
    if (std::filesystem::exists(fresh + beside)) {
      EXPECT_EQ(ModeOf(fresh + beside), 0600) << beside;
    }
  }

  std::filesystem::create_directory(dir / "elsewhere");
  const std::string target = dir / "elsewhere/planted.sqlite3";
  const std::string link = dir / "link.sqlite3";
  std::filesystem::create_symlink(target, link);
  const auto viaLink = Cli({"--identify", "--history-db", link, package});
  EXPECT_EQ(viaLink.status, 0) << "the run goes on: " << viaLink.err;
  EXPECT_NE(viaLink.err.find("symbolic link"), std::string::npos) << viaLink.err;
  EXPECT_FALSE(std::filesystem::exists(target)) << "no database made through the link";

  const std::string empty = dir / "empty";
  std::ofstream(empty).flush();
  const std::string toEmpty = dir / "to-empty.sqlite3";
  std::filesystem::create_symlink(empty, toEmpty);
  EXPECT_EQ(Cli({"--identify", "--history-db", toEmpty, package}).status, 0);
  EXPECT_EQ(std::filesystem::file_size(empty), 0u) << "the empty file stays empty";
  const auto read = test::RunProcess({BinDir() + "/corvadock-cli", "history", "--history-db", toEmpty});
  EXPECT_EQ(read.status, 1);
  EXPECT_NE(read.err.find("symbolic link"), std::string::npos) << read.err;
  umask(old);
}

// A full disk is told as what it is, never as a damaged file.
TEST_F(CliHistoryFaults, AFullDiskIsNamedAsSuch) {
  const std::string mount = dir / "mnt";
  std::filesystem::create_directory(mount);
  if (!CanMount(mount)) GTEST_SKIP() << "this machine allows no mount namespace (unshare -rm) to make a small disk";
  RunOnSmallDisk(mount, {
      {"a full disk, a new file", "head -c 2000000 /dev/zero > \"$1/fill\" 2>/dev/null || true", "the disk is full"},
      {"a full disk, a history there", "cp \"$2\" \"$1/history.sqlite3\"; head -c 2000000 /dev/zero > \"$1/fill\" 2>/dev/null || true",
       "the disk is full"},
  });
}

// A read-only mount is told as what it is, never as a damaged file; a history there is still read.
TEST_F(CliHistoryFaults, AReadOnlyMountIsNamedAsSuchAndItsHistoryRead) {
  const std::string mount = dir / "mnt";
  std::filesystem::create_directory(mount);
  if (!CanMount(mount)) GTEST_SKIP() << "this machine allows no mount namespace (unshare -rm) to make a small disk";
  std::string why;
  if (!CanMountReadOnly(mount, &why)) GTEST_SKIP() << "this machine makes no read-only mount in a namespace: " << why;
  RunOnSmallDisk(mount, {
      {"a read-only mount, a history there", "cp \"$2\" \"$1/history.sqlite3\"; readonly_mount \"$1\"", "mounted read-only"},
      {"a read-only mount, no file", "readonly_mount \"$1\"", "mounted read-only"},
  });
  // Read on a read-only mount: listed, as it is.
  const auto read = InMountSpace(
      "mount -t tmpfs tmpfs \"$1\"; cp \"$2\" \"$1/history.sqlite3\"; readonly_mount \"$1\"; "
      "exec \"$3\" history --history-db \"$1/history.sqlite3\" --json",
      {mount, SeedFile(), BinDir() + "/corvadock-cli"});
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_NE(read.out.find("\"run_id\":\"seeded\""), std::string::npos) << read.out << read.err;
}

// A full disk at the end of a run: waited for until the program's deadline, so a disk that gets
// room again within it loses nothing; one that stays full ends the program in time with the run's
// records on standard error, the pending file's own lines, which give the run back once added to
// that file.
TEST_F(CliHistoryFaults, AFullDiskAtTheEndIsWaitedForAndWhatItKeepsOutIsGivenToTheUser) {
  const std::string mount = dir / "mnt";
  std::filesystem::create_directory(mount);
  if (!CanMount(mount)) GTEST_SKIP() << "this machine allows no mount namespace (unshare -rm) to make a small disk";
  const std::string noPorts = dir / "no-ports";
  std::filesystem::create_directory(noPorts);
  const std::string package = Stack("1.0.27");
  const std::string seed = dir / "seed.sqlite3";
  ASSERT_TRUE(history::SqliteHistory::Open(seed, nullptr));
  const std::string cli = BinDir() + "/corvadock-cli";
  const std::string out = dir / "out";
  std::filesystem::create_directory(out);
  // "$1" the small disk, "$2" the seed, "$3" a folder off the disk for the run's output, "$4"
  // whether the disk gets room again 0.3 s after the run's result line; then the program.
  // Prints the run's status and how long it took after its result, then the history as read
  // after an open for writing, with whatever the user added to the pending file from standard
  // error.
  const std::string script =
      "mount -t tmpfs -o size=192k tmpfs \"$1\"; cp \"$2\" \"$1/history.sqlite3\"; "
      "head -c 2000000 /dev/zero > \"$1/fill\" 2>/dev/null || true; "
      "disk=$1 out=$3 room=$4; shift 4; cli=$1; "
      "\"$@\" >\"$out/stdout\" 2>\"$out/stderr\" & pid=$!; "
      "until grep -q '\"type\":\"result\"' \"$out/stdout\"; do sleep 0.02; done; result=$(date +%s%N); "
      "if [ \"$room\" = yes ]; then sleep 0.3; rm \"$disk/fill\"; fi; "
      "set +e; wait $pid; status=$?; set -e; ended=$(date +%s%N); "
      "echo \"status $status after $(( (ended - result) / 1000000 )) ms\" >\"$out/ending\"; "
      "rm -f \"$disk/fill\"; grep '^{\"run_id\"' \"$out/stderr\" >>\"$disk/history.sqlite3.pending\" || true; "
      "\"$cli\" history --history-db \"$disk/history.sqlite3\" prune --before 2000-01-01 -y >/dev/null; "
      "exec \"$cli\" history --history-db \"$disk/history.sqlite3\" --json";
  for (const bool room : {true, false}) {
    const std::string name = room ? "room again within the deadline" : "full to the end";
    const auto result = InMountSpace(script, {mount, seed, out, room ? "yes" : "no", cli, "--port-dir", noPorts,
                                              "--identify", "--json", "--history-db", mount + "/history.sqlite3",
                                              package});
    const std::string err = test::ReadFile(out + "/stderr");
    const std::string ending = test::ReadFile(out + "/ending");
    ASSERT_EQ(result.status, 0) << name << ": " << result.err << err;
    EXPECT_EQ(ending.rfind("status 3 after ", 0), 0u) << name << ": the run ends as without a history: " << ending;
    EXPECT_LE(std::atoi(ending.c_str() + std::string("status 3 after ").size()), 5000) << name << ": " << ending;
    EXPECT_NE(err.find("the disk is full"), std::string::npos) << name << ": " << err;
    const auto rows = JsonLines(result.out);
    ASSERT_EQ(rows.size(), 1u) << name << ": one run, kept: " << result.out << "\n" << err;
    EXPECT_FALSE(rows[0]["ended"].IsNull()) << name << ": " << result.out;
    EXPECT_EQ(rows[0]["exit_class"].number, 3) << name << ": " << result.out;
    const bool given = err.find("could not be kept") != std::string::npos;
    EXPECT_EQ(given, !room) << name << ": " << err;
  }
}

}  // namespace
}  // namespace corva
