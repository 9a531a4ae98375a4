// Packages: entries into slots, the inventory and the first image, broken and encrypted entries,
// the nested module archive and its ramdisk, and the zip reader beneath.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "strings/string_ids.h"
#include "firmware/package_inventory.h"
#include "firmware/zip_reader.h"
#include "pack/pack.h"
#include "platform/files.h"
#include "support/engine_harness.h"
#include "support/temp_dir.h"

namespace corva {
namespace {

using pack::Bytes;
using pack::PackageEntry;
using test::EngineHarness;
using test::EnvScope;
using test::TempDir;

Bytes Image(char rom, const std::string& version = "CorvaDock_V1.2", char kind = 'N', uint64_t size = 8192,
            uint32_t seed = 1) {
  pack::ImageSpec spec;
  spec.bsp = pack::BspText(kind, rom, "2.0.0");
  spec.version = version;
  spec.size = size;
  spec.seed = seed;
  return pack::MakeImage(spec);
}

Bytes Text() { return Bytes{'r', 'e', 'a', 'd', ' ', 'm', 'e', '\n'}; }

// A harness whose temporary folder lives in a test folder of its own.
struct PackageTest : ::testing::Test {
  TempDir dir;
  TempDir runtime;
  EnvScope env{"XDG_RUNTIME_DIR", runtime.path()};
  EngineHarness h;
  CUpgradeWorker& w = *h.worker;

  bool Load(const std::vector<PackageEntry>& entries) {
    w.SetFilePath(dir.Write("fw.cbz", pack::MakePackage(entries)));
    w.FreePackageImages();
    return w.LoadStartImages();
  }
  // Nothing of a run is left in the temporary root after it.
  bool TempRootEmpty() const { return platform::FolderNames(runtime.path()).empty(); }
};

TEST_F(PackageTest, AStackAndABootloaderStartWithTheStack) {
  ASSERT_TRUE(Load({{"boot.bin", Image('B')}, {"app.bin", Image('A')}}));
  EXPECT_EQ(w.m_nImageCount, 2);
  EXPECT_EQ(w.m_nAppIndex, 1);
  EXPECT_EQ(w.m_nBootIndex, 0);
  EXPECT_EQ(w.m_nRm5200Index, -1);
  EXPECT_EQ(w.m_current_rom_type, APP_ROM_TYPE);
  EXPECT_EQ(w.m_next_rom_type, UNKNOWN_ROM_TYPE);
  EXPECT_EQ(w.m_after_next_rom_type, UNKNOWN_ROM_TYPE);
  EXPECT_EQ(w.m_pcBinaryFile, w.m_pcZipBinaryFile[1]);
  EXPECT_EQ(w.m_nImageSize, 8192u);
  EXPECT_EQ(w.m_bFromPackage, 1);
  EXPECT_EQ(w.m_nAllocCount, 2);
  EXPECT_TRUE(h.Logged("[new count][1] m_pcZipBinaryFile\n"));
  EXPECT_TRUE(h.Logged("APP_ROM_TYPE count = 1\n"));
  EXPECT_TRUE(h.Logged("BOOT_ROM_TYPE count = 1\n"));
  EXPECT_TRUE(h.Logged("RM5200 image found 0\n"));
  w.Disconnect(0);
  EXPECT_EQ(w.m_nAllocCount, 0);
}

TEST_F(PackageTest, InventoryTable) {
  const struct {
    const char* name;
    std::vector<PackageEntry> entries;
    bool result;
    int app, boot, module;
    int current;
    int message;  // the last id posted, 0 for none
    int images;
  } cases[] = {
      {"two bootloaders: the later wins",
       {{"b1.bin", Image('B', "", 'N', 4096, 1)}, {"b2.bin", Image('B', "", 'N', 4096, 2)}}, true, -1, 1, -1,
       BOOT_ROM_TYPE, 0, 2},
      {"folder entries take no slot",
       {{"docs", {}, true}, {"notes.txt", Text()}, {"inner/", {}, true}, {"boot.bin", Image('B')}}, true, -1, 1, -1,
       BOOT_ROM_TYPE, 0, 2},
      {"module only", {{"rm5200.zip", pack::MakeModuleArchive({})}}, false, -1, -1, 0, 0, 0, 1},
      {"text only", {{"notes.txt", Text()}}, false, -1, -1, -1, 0, 0, 1},
      {"Rm5200.zip is an ordinary entry",
       {{"Rm5200.zip", pack::MakeModuleArchive({})}, {"app.bin", Image('A')}}, true, 1, -1, -1, APP_ROM_TYPE, 0, 2},
      {"RM5200.zip is the module", {{"RM5200.zip", pack::MakeModuleArchive({})}, {"app.bin", Image('A')}}, true, 1,
       -1, 0, APP_ROM_TYPE, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h.frontEnd.Clear();
    h.ClearLog();
    EXPECT_EQ(Load(c.entries), c.result);
    EXPECT_EQ(w.m_nAppIndex, c.app);
    EXPECT_EQ(w.m_nBootIndex, c.boot);
    EXPECT_EQ(w.m_nRm5200Index, c.module);
    if (c.result) {
      EXPECT_EQ(w.m_current_rom_type, c.current);
    } else {
      EXPECT_TRUE(h.Logged("WM_USER_BTN_CTRLoccur\n"));
      const auto posted = h.frontEnd.posted();
      ASSERT_FALSE(posted.empty());
      EXPECT_EQ(posted.back().message, WM_USER_BTN_CTRL);
      EXPECT_EQ(posted.back().lParam, 0);
    }
    EXPECT_EQ(w.m_nImageCount, c.images);
    EXPECT_EQ(w.m_nAllocCount, c.images + (w.m_bRamdiskAllocated ? 1 : 0));
    w.Disconnect(0);
    EXPECT_EQ(w.m_nAllocCount, 0);
  }
}

TEST_F(PackageTest, APackageWithoutAnyImageReportsWrongBinary) {
  EXPECT_FALSE(Load({{"notes.txt", Text()}, {"more.txt", Text()}}));
  EXPECT_EQ(h.frontEnd.Messages(), std::vector<int>{IDS_ZIPPED_FILE_ERROR_01});
  const long wrong = h.FindLog("IDS_ZIPPED_FILE_ERROR_01 occur\n");
  ASSERT_GE(wrong, 0);
  EXPECT_GT(h.FindLog("WM_USER_BTN_CTRLoccur\n"), wrong);
}

TEST_F(PackageTest, EncryptedEntriesNeedAPassword) {
  // Encrypted by the pack library, and by Info-ZIP's zip.
  ASSERT_FALSE(Load({{"boot.bin", Image('B')}, {"app.bin", Image('A'), false, "secret"}}));
  EXPECT_EQ(h.frontEnd.LastMessage(), IDS_PASSWORD_PROTECTED);
  EXPECT_TRUE(h.Logged("Disconnect() : WM_USER_BTN_CTRL BTN_ENABLE occur[200]\n"));
  EXPECT_EQ(w.m_nAllocCount, 0);

  h.frontEnd.Clear();
  const std::string app = dir.Write("app.bin", Image('A'));
  const std::string zip = dir / "zipped.cbz";
  const std::string command = "cd '" + dir.path() + "' && zip -q -P secret '" + zip + "' app.bin";
  ASSERT_EQ(std::system(command.c_str()), 0);
  w.SetFilePath(zip);
  EXPECT_FALSE(w.LoadStartImages());
  EXPECT_EQ(h.frontEnd.LastMessage(), IDS_PASSWORD_PROTECTED);
  EXPECT_EQ(w.m_nAllocCount, 0);
}

TEST_F(PackageTest, EntriesThatAreNotWhatTheyDeclareAreRefused) {
  const Bytes app = Image('A');
  const struct {
    const char* name;
    PackageEntry entry;
  } cases[] = {
      {"wrong CRC", {"app.bin", app, false, "", 8, std::nullopt, 0x12345678u}},
      {"declared larger", {"app.bin", app, false, "", 8, app.size() + 100}},
      {"declared smaller", {"app.bin", app, false, "", 8, app.size() - 100}},
      {"stored, declared larger", {"app.bin", app, false, "", 0, app.size() + 1}},
      {"unsupported method", {"app.bin", app, false, "", 12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h.frontEnd.Clear();
    EXPECT_FALSE(Load({{"boot.bin", Image('B')}, c.entry}));
    EXPECT_EQ(h.frontEnd.Messages(), std::vector<int>{IDS_ZIPPED_FILE_ERROR_01});
    EXPECT_EQ(w.m_pcBinaryFile, nullptr);
    w.Disconnect(0);
    EXPECT_EQ(w.m_nAllocCount, 0);
  }
}

TEST_F(PackageTest, TheEntrySizeLimitIsExact) {
  Bytes big(26214400, 0);
  const Bytes head = Image('A', "CorvaDock_V1.2", 'N', 4096);
  std::copy(head.begin(), head.end(), big.begin());
  ASSERT_TRUE(Load({{"app.bin", big}}));
  EXPECT_EQ(w.m_nImageSize, 26214400u);
  w.Disconnect(0);

  h.frontEnd.Clear();
  EXPECT_FALSE(Load({{"app.bin", head, false, "", 8, 26214401}}));  // only the declared size counts
  EXPECT_EQ(h.frontEnd.Messages(), std::vector<int>{IDS_FILE_SIZE_BIG});
  EXPECT_TRUE(h.Logged("IDS_FILE_SIZE_BIG occur\n"));
  EXPECT_EQ(w.m_nAllocCount, 0);
}

TEST_F(PackageTest, AnEleventhImageHasNoSlot) {
  std::vector<PackageEntry> entries;
  for (int i = 0; i < 11; ++i) entries.push_back({"img" + std::to_string(i) + ".bin", Image('B', "", 'N', 512)});
  EXPECT_FALSE(Load(entries));
  EXPECT_EQ(h.frontEnd.Messages(), std::vector<int>{IDS_ZIPPED_FILE_ERROR_01});
  EXPECT_EQ(w.m_nImageCount, 10);
  w.Disconnect(0);
  EXPECT_EQ(w.m_nAllocCount, 0);
}

TEST_F(PackageTest, TheModuleArchiveGivesThePackageModuleVersion) {
  ASSERT_TRUE(Load({{"rm5200.zip", pack::MakeModuleArchive({})}, {"app.bin", Image('A')}}));
  const ver_info_s& bt = w.m_btVerInfo[BT_VER_BINARY];
  EXPECT_TRUE(bt.valid);
  EXPECT_EQ(bt.major, 2);
  EXPECT_EQ(bt.minor, 0);
  EXPECT_EQ(bt.third, 11);
  EXPECT_TRUE(bt.date_valid);
  EXPECT_EQ(bt.month, 3);
  EXPECT_EQ(w.m_strBtPackageVersion, "2.0.11, BT3.0, Mar 10 2016 14:22:05");
  EXPECT_TRUE(h.Logged("binary bt ver [2][0][11]\n"));
  EXPECT_EQ(w.m_nRm5200Index, 0);
  EXPECT_EQ(w.m_bRamdiskAllocated, 1);
  EXPECT_EQ(w.m_nRamdiskSize, 256u * 1024);
  EXPECT_EQ(w.m_nAllocCount, 3);
  EXPECT_TRUE(TempRootEmpty());  // removed after the unpacking
  w.Disconnect(0);
  EXPECT_EQ(w.m_nAllocCount, 0);
}

TEST_F(PackageTest, ModuleArchiveCases) {
  pack::ModuleSpec noRamdisk;
  noRamdisk.ramdisk = false;
  pack::ModuleSpec noInfo;
  noInfo.infoBlock = false;
  pack::ModuleSpec noTag;
  noTag.versionText = "2.1.7 build";
  pack::ModuleSpec noDigit;
  noDigit.versionText = "version unknown";
  pack::ModuleSpec atTheEnd;  // a block cut short by the ramdisk's end
  atTheEnd.ramdiskSize = 4096;
  pack::ModuleSpec larger;
  larger.claimedSize = 256 * 1024 + 1000;
  pack::ModuleSpec smaller;
  smaller.claimedSize = 1000;
  pack::ModuleSpec huge;
  huge.claimedSize = (256u << 20) + 1;
  const struct {
    const char* name;
    Bytes archive;
    bool loads;
    int message;
    bool versionValid;
    int third;
    const char* log;
  } cases[] = {
      {"no ramdisk", pack::MakeModuleArchive(noRamdisk), true, 0, false, 0, nullptr},
      {"no information block", pack::MakeModuleArchive(noInfo), true, 0, false, 0, nullptr},
      {"no BT3.0 tag", pack::MakeModuleArchive(noTag), true, 0, true, 7, "binary bt ver [2][1][7]\n"},
      {"no digit in the block", pack::MakeModuleArchive(noDigit), false, IDS_RM5200_INFO_FAIL, false, 0,
       "RM5200 바이너리 해체 불가. 바이너리를 확인하세요 01"},
      {"gzip size larger than the data", pack::MakeModuleArchive(larger), false, IDS_RM5200_GZIP_FAIL, false, 0,
       "RM5200 바이너리 해체 불가. 바이너리를 확인하세요 02"},
      {"gzip size smaller than the data", pack::MakeModuleArchive(smaller), false, IDS_RM5200_GZIP_FAIL, false, 0,
       "RM5200 바이너리 해체 불가. 바이너리를 확인하세요 02"},
      {"gzip size beyond 256 MiB", pack::MakeModuleArchive(huge), false, IDS_MEM_ALLOC_FAIL, false, 0, nullptr},
      {"ramdisk not gzip-sized", pack::MakePackage({{"ramdisk.platform.gz", {1, 2}}}), false, IDS_RM5200_GZIP_FAIL,
       false, 0, nullptr},
      {"ramdisk encrypted", pack::MakePackage({{"ramdisk.platform.gz", pack::MakeGzip(Text()), false, "pw"}}), false,
       IDS_RM5200_EXTRACT_FAIL, false, 0, "RM5200 바이너리 해체 불가. 바이너리를 확인하세요 00"},
      {"not a zip archive", Text(), true, 0, false, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h.frontEnd.Clear();
    h.ClearLog();
    EXPECT_EQ(Load({{"app.bin", Image('A')}, {"rm5200.zip", c.archive}}), c.loads);
    EXPECT_EQ(h.frontEnd.LastMessage(), c.message);
    EXPECT_EQ(w.m_btVerInfo[BT_VER_BINARY].valid, c.versionValid);
    EXPECT_EQ(w.m_btVerInfo[BT_VER_BINARY].third, c.third);
    if (c.log) {
      EXPECT_TRUE(h.Logged(c.log));
    }
    EXPECT_TRUE(TempRootEmpty());
    w.Disconnect(0);
    EXPECT_EQ(w.m_nAllocCount, 0);
  }
}

TEST_F(PackageTest, TheInformationBlockMayEndWithTheRamdisk) {
  // The marker near the end: the block holds only what is left, and nothing past it is read.
  Bytes ramdisk = pack::MakePayload(1000, pack::Payload::Random, 3);
  const std::string tail = std::string(pack::kInfoMarker) + "3.4.5";
  std::copy(tail.begin(), tail.end(), ramdisk.end() - static_cast<long>(tail.size()));
  ASSERT_TRUE(w.unpack_rm5200_package(nullptr, 0));  // nothing to unpack is no error
  const Bytes archive = pack::MakePackage({{"ramdisk.platform.gz", pack::MakeGzip(ramdisk)}});
  ASSERT_TRUE(w.unpack_rm5200_package(archive.data(), archive.size()));
  EXPECT_EQ(w.m_strBtPackageVersion, "3.4.5");
  EXPECT_EQ(w.m_btVerInfo[BT_VER_BINARY].major, 3);
  w.Disconnect(0);
  EXPECT_EQ(w.m_nAllocCount, 0);
}

TEST_F(PackageTest, ALinkOrAnotherRunsFolderInTheRootIsNeitherFollowedNorTouched) {
  // A link planted under the folder's name, and a folder of another run unpacking at this time:
  // each run makes a folder of its own.
  TempDir victim;
  victim.Write("keep.txt", Text());
  const std::string planted = runtime / "7c854ad0-b6ca-470a-ada8-125dad58465c";
  ASSERT_EQ(symlink(victim.path().c_str(), planted.c_str()), 0);
  const std::string other = runtime / "7c854ad0-b6ca-470a-ada8-125dad58465c.other";
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
  const Bytes member{1, 2, 3};
  ASSERT_TRUE(pack::WriteFile(other + "/20260101_000000_000.gz", member));
  ASSERT_TRUE(Load({{"rm5200.zip", pack::MakeModuleArchive({})}, {"app.bin", Image('A')}}));
  EXPECT_TRUE(w.m_btVerInfo[BT_VER_BINARY].valid);
  struct stat st;
  EXPECT_EQ(stat((victim / "keep.txt").c_str(), &st), 0);
  EXPECT_EQ(pack::ReadFile(other + "/20260101_000000_000.gz"), member);
  auto names = platform::FolderNames(runtime.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"7c854ad0-b6ca-470a-ada8-125dad58465c",
                                             "7c854ad0-b6ca-470a-ada8-125dad58465c.other"}));
}

// Bytes this process has written with write() and the like, to any file.
uint64_t BytesWritten() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "wchar:") return value;
  }
  ADD_FAILURE() << "no wchar in /proc/self/io";
  return 0;
}

TEST_F(PackageTest, ARamdiskMemberLargerThanARamdiskIsRefusedBeforeAnythingIsWritten) {
  // A small archive whose member declares more than a ramdisk may be: a megabyte of it is there
  // to be written, and none of it may be.
  const Bytes zeros(1u << 20, 0);
  PackageEntry member{"ramdisk.platform.gz", zeros};
  member.declaredSize = kMaxRamdiskSize + 1;
  const Bytes package = pack::MakePackage({{"app.bin", Image('A')}, {"rm5200.zip", pack::MakePackage({member})}});
  ASSERT_LT(package.size(), 64u * 1024);
  w.SetFilePath(dir.Write("fw.cbz", package));
  const uint64_t before = BytesWritten();
  EXPECT_FALSE(w.LoadStartImages());
  EXPECT_LT(BytesWritten() - before, 64u * 1024);
  EXPECT_EQ(h.frontEnd.LastMessage(), IDS_RM5200_EXTRACT_FAIL);
  EXPECT_TRUE(h.Logged("RM5200 바이너리 해체 불가. 바이너리를 확인하세요 00"));
  EXPECT_TRUE(TempRootEmpty());
  w.Disconnect(0);
  EXPECT_EQ(w.m_nAllocCount, 0);
}

TEST_F(PackageTest, TwoRunsUnpackAtOnce) {
  // Two docks' engines loading a module package at the same time, again and again, as a
  // station's do: each finds its ramdisk whole.
  const std::string firmware =
      dir.Write("fw.cbz", pack::MakePackage({{"rm5200.zip", pack::MakeModuleArchive({})}, {"app.bin", Image('A')}}));
  constexpr int kLoads = 40;
  int loaded[2] = {0, 0};
  auto dock = [&](int n) {
    EngineHarness own;
    for (int i = 0; i < kLoads; ++i) {
      own.worker->SetFilePath(firmware);
      own.worker->FreePackageImages();
      if (own.worker->LoadStartImages() && own.worker->m_btVerInfo[BT_VER_BINARY].valid) ++loaded[n];
      own.worker->Disconnect(0);
    }
  };
  std::thread other(dock, 1);
  dock(0);
  other.join();
  EXPECT_EQ(loaded[0], kLoads);
  EXPECT_EQ(loaded[1], kLoads);
  EXPECT_TRUE(TempRootEmpty());
}

TEST_F(PackageTest, ARootThatIsNotTheUsersGivesWayToAFreshPrivateFolder) {
  // No private runtime folder, and "corvadock-<uid>" under $TMPDIR made first by someone else,
  // left open to others, or a link: the module package unpacks all the same, in a new folder of
  // the user's alone, and nothing is left.
  TempDir tmp;
  EnvScope tmpdir("TMPDIR", tmp.path());
  ASSERT_EQ(chmod(runtime.path().c_str(), 0755), 0);  // not private: not taken
  const std::string root = tmp / ("corvadock-" + std::to_string(geteuid()));
  const struct {
    const char* name;
    std::function<bool()> squat;
  } cases[] = {
      {"another user's", [&] { return mkdir(root.c_str(), 0700) == 0 && (geteuid() != 0 || chown(root.c_str(), 65534, 65534) == 0); }},
      {"open to others", [&] { return mkdir(root.c_str(), 0700) == 0 && chmod(root.c_str(), 0777) == 0; }},
      {"a link", [&] { return symlink(runtime.path().c_str(), root.c_str()) == 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "another user's" && geteuid() != 0) continue;  // only root can give it away
    ASSERT_TRUE(c.squat());
    h.frontEnd.Clear();
    EXPECT_TRUE(Load({{"rm5200.zip", pack::MakeModuleArchive({})}, {"app.bin", Image('A')}}));
    EXPECT_TRUE(w.m_btVerInfo[BT_VER_BINARY].valid);
    EXPECT_EQ(h.frontEnd.LastMessage(), 0);
    EXPECT_EQ(platform::FolderNames(tmp.path()), std::vector<std::string>{root.substr(tmp.path().size() + 1)});
    EXPECT_TRUE(TempRootEmpty());
    w.Disconnect(0);
    ASSERT_EQ(remove(root.c_str()), 0);
  }
}

TEST(ZipReader, ReadsNamesSizesAndAttributes) {
  const Bytes data = Image('A');
  const Bytes zip = pack::MakePackage({{"dir", {}, true}, {"a.bin", data}, {"s.bin", data, false, "", 0}});
  auto reader = ZipReader::OpenMemory(zip.data(), zip.size());
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->Count(), 3u);
  ZipEntryInfo info;
  ASSERT_TRUE(reader->Info(0, &info));
  EXPECT_EQ(info.name, "dir/");
  EXPECT_TRUE(info.empty());
  EXPECT_EQ(info.externalAttributes & 0x10, 0x10u);
  ASSERT_TRUE(reader->Info(2, &info));
  EXPECT_EQ(info.name, "s.bin");
  EXPECT_EQ(info.method, 0);
  EXPECT_EQ(info.compressedSize, data.size());
  ASSERT_TRUE(reader->Info(1, &info));  // backwards
  EXPECT_EQ(info.method, 8);
  EXPECT_EQ(info.uncompressedSize, data.size());
  EXPECT_FALSE(reader->Info(3, &info));

  Bytes out(data.size());
  EXPECT_EQ(reader->ExtractToMemory(1, out.data(), out.size()), ZipResult::Ok);
  EXPECT_EQ(out, data);
  EXPECT_EQ(reader->ExtractToMemory(1, out.data(), out.size() - 1), ZipResult::Broken);

  TempDir dir;
  const int fd = open((dir / "s.bin").c_str(), O_CREAT | O_RDWR, 0600);
  EXPECT_EQ(reader->ExtractToFile(2, fd), ZipResult::Ok);
  close(fd);
  EXPECT_EQ(pack::ReadFile(dir / "s.bin"), data);
  EXPECT_EQ(reader->ExtractToFile(2, -1), ZipResult::WriteFailed);
}

TEST(ZipReader, WhatIsNotAZipArchiveDoesNotOpen) {
  const Bytes text = Text();
  EXPECT_FALSE(ZipReader::OpenMemory(text.data(), text.size()));
  EXPECT_FALSE(ZipReader::OpenMemory(nullptr, 0));
  Bytes zip = pack::MakePackage({{"a.bin", Image('A')}});
  zip.resize(zip.size() - 22);  // no end record
  EXPECT_FALSE(ZipReader::OpenMemory(zip.data(), zip.size()));
  EXPECT_FALSE(ZipReader::OpenFile("/nonexistent/file.cbz"));
}

}  // namespace
}  // namespace corva
