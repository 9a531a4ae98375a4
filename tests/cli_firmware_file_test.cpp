// The firmware file as the command line takes it in, one table over the kinds of file a user
// can name: each refused at once with its reason (a file that cannot be read: exit 2, as a missing
// one; a damaged one: the run's message and a line naming the file and the damage), in a single
// run, in --inspect and in station mode, with or without the history.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "pack/pack.h"
#include "support/cli_fixture.h"
#include "support/minisign.h"

namespace corva {
namespace {

struct CliFirmwareFile : test::CliProcessFixture {};

TEST_F(CliFirmwareFile, EachKindIsRefusedAtOnceWithItsReason) {
  const auto package = pack::MakePackage({{"stack.bin", test::MeridoxStack("1.0.27")}});
  auto truncated = package;
  truncated.resize(truncated.size() - 40);
  const std::string fifo = dir / "fifo.cbz";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string sparse = dir / "huge.bin";
  {
    const int fd = ::open(sparse.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_EQ(ftruncate(fd, 20'000'000'000LL), 0);
    ::close(fd);
  }
  std::vector<uint8_t> noise(4000);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 7919 % 251);
  const struct {
    const char* name;
    std::string path;
    int status;        // of a run, of --inspect and of a station
    const char* text;  // in the output: the reason (stderr for exit 2, the detail line otherwise)
  } cases[] = {
      {"missing", dir / "missing.cbz", 2, "missing.cbz: no such file"},
      {"a folder", dir.path(), 2, "a folder, not a firmware file"},
      {"a FIFO", fifo, 2, "a FIFO, not a firmware file"},
      {"/dev/zero", "/dev/zero", 2, "a character device, not a firmware file"},
      {"a truncated package", dir.Write("cut.cbz", truncated), 1, "cut.cbz: damaged or incomplete download"},
      {"random bytes", dir.Write("noise.cbz", noise), 1, "noise.cbz: not a firmware package or image"},
      {"empty", dir.Write("empty.cbz", {}), 1, "empty.cbz: empty"},
      {"a text file", dir.Write("notes.txt", {'h', 'i', '\n'}), 1, "notes.txt: not a firmware package or image"},
      {"a 20 GB sparse file", sparse, 1, "huge.bin: 20000.0 MB, larger than any firmware file"},
  };
  std::filesystem::create_directories(ports);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::vector<std::string>> commands = {
        {"--no-history", "-y", c.path},
        {"--inspect", c.path},
        {"--all", "--no-history", "-y", "--log-dir", dir / "logs", c.path},
    };
    for (const auto& command : commands) {
      SCOPED_TRACE(command.front());
      const auto started = std::chrono::steady_clock::now();
      const auto run = Cli(command);
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
      const bool station = command.front() == "--all";
      // A station refuses a damaged file dock by dock; with no dock it ends as "no port".
      if (station && c.status == 1) {
        EXPECT_EQ(run.status, 3) << run.out << run.err;
        continue;
      }
      EXPECT_EQ(run.status, c.status) << run.out << run.err;
      const std::string& where = c.status == 2 ? run.err : run.out;
      EXPECT_NE(where.find(c.text), std::string::npos) << where;
    }
  }
  // --inspect says what a truncated package is, never "plain image, 1 entry".
  const auto inspected = Cli({"--inspect", dir / "cut.cbz"});
  EXPECT_NE(inspected.out.find("file: " + dir / "cut.cbz" + " (damaged or incomplete download)"), std::string::npos)
      << inspected.out;
  EXPECT_EQ(inspected.out.find("plain image"), std::string::npos) << inspected.out;
}

}  // namespace
}  // namespace corva
