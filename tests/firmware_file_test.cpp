// The firmware file's intake: every kind of file a user can name, taken in once or refused at
// once with its reason, the checksum made of the bytes taken in, and the damage they show.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>

#include "firmware/firmware_file.h"
#include "firmware/sha256.h"
#include "pack/pack.h"
#include "strings/string_ids.h"
#include "support/run_harness.h"
#include "support/temp_dir.h"

namespace corva {
namespace {

using platform::FileReadStatus;
using test::TempDir;

std::vector<uint8_t> RandomBytes(size_t n) {
  std::mt19937 random(7);
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

TEST(FirmwareIntake, EachKindOfFileIsTakenInOrRefusedAtOnce) {
  TempDir dir;
  const auto package = pack::MakePackage({{"stack.bin", test::MeridoxStack("1.0.27")}});
  const std::string good = dir.Write("fw.cbz", package);
  const std::string image = dir.Write("stack.bin", test::MeridoxStack("1.0.27"));
  auto truncated = package;
  truncated.resize(truncated.size() - 30);  // the central directory's end is gone
  const std::string fifo = dir / "fifo.cbz";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string sparse = dir / "huge.bin";
  {
    const int fd = ::open(sparse.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_EQ(ftruncate(fd, 20'000'000'000LL), 0);  // 20 GB, holes only
    ::close(fd);
  }
  const auto link = [&](const std::string& name, const std::string& target) {
    EXPECT_EQ(symlink(target.c_str(), (dir / name).c_str()), 0);
    return dir / name;
  };

  const struct {
    const char* name;
    std::string path;
    FileReadStatus status;
    FirmwareDamage damage;
    int message;       // the message a run gives it at loading (0: taken in)
    const char* note;  // the line under it; empty: none
  } cases[] = {
      {"a package", good, FileReadStatus::Ok, FirmwareDamage::None, 0, ""},
      {"a plain image", image, FileReadStatus::Ok, FirmwareDamage::None, 0, ""},
      {"empty", dir.Write("empty.cbz", {}), FileReadStatus::Ok, FirmwareDamage::Empty, 0, "empty.cbz: empty"},
      {"a truncated package", dir.Write("cut.cbz", truncated), FileReadStatus::Ok, FirmwareDamage::Truncated, 0,
       "cut.cbz: damaged or incomplete download"},
      {"random bytes", dir.Write("noise.cbz", RandomBytes(5000)), FileReadStatus::Ok, FirmwareDamage::NotFirmware, 0,
       "noise.cbz: not a firmware package or image"},
      {"a text file", dir.Write("readme.txt", {'h', 'e', 'l', 'l', 'o', '\n'}), FileReadStatus::Ok,
       FirmwareDamage::NotFirmware, 0, "readme.txt: not a firmware package or image"},
      {"missing", dir / "missing.cbz", FileReadStatus::Missing, FirmwareDamage::None, IDS_FILE_OPEN_FAIL, ": no such file"},
      {"a folder", dir.path(), FileReadStatus::Folder, FirmwareDamage::None, IDS_FILE_OPEN_FAIL,
       ": a folder, not a firmware file"},
      {"a FIFO", fifo, FileReadStatus::NotRegular, FirmwareDamage::None, IDS_FILE_OPEN_FAIL, ": a FIFO, not a firmware file"},
      {"/dev/zero", "/dev/zero", FileReadStatus::NotRegular, FirmwareDamage::None, IDS_FILE_OPEN_FAIL,
       "/dev/zero: a character device, not a firmware file"},
      {"a 20 GB sparse file", sparse, FileReadStatus::TooBig, FirmwareDamage::None, IDS_FILE_SIZE_BIG,
       ": 20000.0 MB, larger than any firmware file"},
      {"a link to a package", link("link.cbz", good), FileReadStatus::Ok, FirmwareDamage::None, 0, ""},
      {"a link to a FIFO", link("fifo-link.cbz", fifo), FileReadStatus::NotRegular, FirmwareDamage::None,
       IDS_FILE_OPEN_FAIL, ": a FIFO, not a firmware file"},
      {"a link to a folder", link("folder-link", dir.path()), FileReadStatus::Folder, FirmwareDamage::None,
       IDS_FILE_OPEN_FAIL, ": a folder"},
      {"a link to /dev/zero", link("zero-link.bin", "/dev/zero"), FileReadStatus::NotRegular, FirmwareDamage::None,
       IDS_FILE_OPEN_FAIL, ": a character device"},
      {"a link to the sparse file", link("huge-link.bin", sparse), FileReadStatus::TooBig, FirmwareDamage::None,
       IDS_FILE_SIZE_BIG, ": 20000.0 MB"},
      {"a dangling link", link("dangling.cbz", dir / "gone.cbz"), FileReadStatus::Missing, FirmwareDamage::None,
       IDS_FILE_OPEN_FAIL, ": no such file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto started = std::chrono::steady_clock::now();
    const auto file = TakeFirmwareFile(c.path, {});
    // Nothing is waited on and nothing too big is read: every case ends at once.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    const FirmwareFacts& f = file->facts;
    EXPECT_EQ(f.read.status, c.status);
    EXPECT_EQ(f.damage, c.damage);
    EXPECT_EQ(IntakeMessage(f), c.message);
    const std::string note = IntakeNote(f);
    if (*c.note == '\0') {
      EXPECT_EQ(note, "");
    } else {
      EXPECT_NE(note.find(c.note), std::string::npos) << note;
    }
    if (f.taken()) {
      // The checksum is of the bytes taken in, and they are the file's.
      ASSERT_TRUE(f.sha256.has_value());
      EXPECT_EQ(*f.sha256, Sha256Hex(file->bytes.data(), file->bytes.size()));
    } else {
      EXPECT_FALSE(f.sha256.has_value());
      EXPECT_TRUE(file->bytes.empty());
    }
  }
}

TEST(FirmwareIntake, AFileThisUserMayNotReadSaysSo) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file; run as a user who is not root";
  TempDir dir;
  const std::string path = dir.Write("locked.cbz", {1, 2, 3});
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  const auto file = TakeFirmwareFile(path, {});
  EXPECT_EQ(file->facts.read.status, FileReadStatus::NoPermission);
  EXPECT_EQ(IntakeMessage(file->facts), IDS_FILE_OPEN_FAIL);
  EXPECT_NE(IntakeNote(file->facts).find("not readable by this user"), std::string::npos);
}

TEST(FirmwareIntake, TheSizeLimitIsTheLargestPackageARunTakes) {
  TempDir dir;
  for (const uint64_t size : {kMaxFirmwareFileSize, kMaxFirmwareFileSize + 1}) {
    SCOPED_TRACE(size);
    const std::string path = dir / "edge.bin";
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
    const auto file = TakeFirmwareFile(path, {});
    EXPECT_EQ(file->facts.read.status, size > kMaxFirmwareFileSize ? FileReadStatus::TooBig : FileReadStatus::Ok);
  }
}

TEST(FirmwareIntake, DamageIsWhatARunWouldRefuseAsNoImage) {
  const auto stack = test::MeridoxStack("1.0.27");
  const auto package = pack::MakePackage({{"stack.bin", stack}});
  auto noDirectory = package;
  noDirectory.resize(noDirectory.size() / 2);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    FirmwareDamage damage;
  } cases[] = {
      {"a package", package, FirmwareDamage::None},
      {"an image", stack, FirmwareDamage::None},
      {"nothing", {}, FirmwareDamage::Empty},
      {"half a package", noDirectory, FirmwareDamage::Truncated},
      {"a zip's first bytes only", {'P', 'K', 3, 4}, FirmwareDamage::Truncated},
      {"noise", RandomBytes(300), FirmwareDamage::NotFirmware},
      {"an image without its header", std::vector<uint8_t>(stack.begin() + 100, stack.end()), FirmwareDamage::NotFirmware},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DamageOf(c.bytes.data(), c.bytes.size()), c.damage);
  }
}

}  // namespace
}  // namespace corva
