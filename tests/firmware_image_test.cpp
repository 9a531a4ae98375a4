// Plain image loading and the header check: the marker scan, the BSP text, the size limit and
// the version text of a stack image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "strings/string_ids.h"
#include "pack/pack.h"
#include "support/engine_harness.h"
#include "support/temp_dir.h"

namespace corva {
namespace {

using pack::Bytes;
using test::EngineHarness;
using test::TempDir;

constexpr const char* kMarker = "15a82b0b-4b06-40ce-a9be-46547918955f";

Bytes StackImage(const std::string& version, uint64_t size = 4096) {
  pack::ImageSpec spec;
  spec.bsp = pack::BspText('N', 'A', "2.1.3");
  spec.version = version;
  spec.size = size;
  return pack::MakeImage(spec);
}

// Runs the check on an image held as if it came from a package.
bool Check(EngineHarness& h, Bytes& image) {
  h.worker->m_bFromPackage = 1;
  h.worker->m_pcBinaryFile = image.data();
  h.worker->m_nImageSize = image.size();
  return h.worker->ChkBinaryImage();
}

void PutMarker(Bytes& image, size_t at, const std::string& marker, const std::string& text) {
  std::memcpy(image.data() + at, marker.data(), marker.size());
  std::memcpy(image.data() + at + marker.size(), text.c_str(), text.size() + 1);
}

TEST(MarkerScan, TheLastMarkerGivesTheVersionText) {
  EngineHarness h;
  Bytes image = StackImage("CorvaDock_V1.1");
  PutMarker(image, 1000, kMarker, "CorvaDock_V1.7");
  ASSERT_TRUE(Check(h, image));
  EXPECT_EQ(std::string(h.worker->m_szVersionText), "CorvaDock_V1.7");
  EXPECT_EQ(h.worker->m_verInfo[VER_BINARY].minor, 7);
  // Both matches were logged, the BSP text once, before the marker that follows offset 85.
  const long bsp = h.FindLog("@@Binary BSP ver : S6NACRVDOCK V2.1.3\n");
  const long first = h.FindLog("@@Binary ver : CorvaDock_V1.1\n");
  ASSERT_GE(bsp, 0);
  ASSERT_GT(first, bsp);
  EXPECT_GT(h.FindLog("@@Binary ver : CorvaDock_V1.7\n"), first);
  EXPECT_EQ(h.worker->m_current_rom_type, APP_ROM_TYPE);
  EXPECT_TRUE(h.Logged("CorvaDock Stack S/W Image loaded\n"));
}

TEST(MarkerScan, OnlyTheFirst32CharactersMustMatch) {
  EngineHarness h;
  Bytes image = StackImage("", 4096);
  std::string marker = kMarker;
  marker.replace(32, 4, "zzzz");
  PutMarker(image, 2000, marker, "CorvaDock_V3.4");
  image[149] = 'x';  // spoil the builder's own marker
  ASSERT_TRUE(Check(h, image));
  EXPECT_EQ(h.worker->m_verInfo[VER_BINARY].major, 3);
  marker.replace(31, 1, "z");  // the 32nd character counts
  Bytes other = StackImage("", 4096);
  other[149] = 'x';
  PutMarker(other, 2000, marker, "CorvaDock_V3.4");
  EngineHarness h2;
  EXPECT_FALSE(Check(h2, other));
  EXPECT_EQ(h2.frontEnd.LastMessage(), IDS_WRONG_BINARY_PRODUCT);
}

TEST(MarkerScan, SmallImagesAndTheirEdges) {
  const struct {
    size_t size;
    bool bspFound;
  } cases[] = {{0, false}, {37, false}, {38, false}, {122, false}, {123, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    EngineHarness h;
    Bytes full = pack::MakeImage({pack::BspText('N', 'B', "1.0.0"), "", false});
    Bytes image(full.begin(), full.begin() + std::min(c.size, full.size()));
    image.shrink_to_fit();  // so that a read past the end is seen
    const bool ok = Check(h, image);
    EXPECT_EQ(ok, c.bspFound);
    if (!c.bspFound) {
      EXPECT_EQ(h.frontEnd.LastMessage(), IDS_WRONG_BSP_VER);
      EXPECT_TRUE(h.Logged("WM_USER_BTN_CTRL BTN_ENABLE IDS_WRONG_BSP_VER occur\n"));
      EXPECT_TRUE(h.Logged("bianry check parse bsp ver : fail\n"));
    } else {
      // 123 bytes reach offset 85 but hold only 38 bytes of the BSP field.
      EXPECT_EQ(std::string(h.worker->m_szBspText), std::string("S6NBCRVDOCK V1.0.0"));
      EXPECT_EQ(h.worker->m_current_rom_type, BOOT_ROM_TYPE);
    }
  }
  // A marker that ends exactly at the image's end leaves a short version text, never more.
  EngineHarness h;
  Bytes image = pack::MakeImage({pack::BspText('N', 'A', "1.0.0"), "", false, std::nullopt, 300});
  image.resize(300 + 36 + 2);  // the last offset scanned is size - 38
  std::memcpy(image.data() + 300, kMarker, 36);
  image[336] = 'C';
  image[337] = 'X';  // no NUL after the text
  image.shrink_to_fit();
  EXPECT_FALSE(Check(h, image));
  EXPECT_EQ(std::string(h.worker->m_szVersionText), "CX");
}

struct StackTextCase {
  std::string version;
  bool accepted;
  int message;
  int from, type;
  bool wifi;
};

TEST(StackImageText, DelimiterThenLegacyThenStackForm) {
  const StackTextCase cases[] = {
      {"CorvaDock_V1.2 Jan 5 2015 09:08:07", true, 0, FROM_KES, NORMAL_TYPE, false},
      {"CorvaDock_WiFi_V2.13 Jan 5 2015 09:08:07", true, 0, UNKNOWN_FROM, UNKNOWN_TYPE, true},
      {"CRV_PLUS_V1.0", true, 0, FROM_KES, NORMAL_TYPE, false},
      {"CORVA_DOCK_TYPE_KES_WIFI_MERIDOX_V1.0.27 Mar", true, 0, FROM_KES, GLOBAL_NORMAL_TYPE, true},
      {"CORVA_DOCK_TYPE_KES_DATA_NORMAL_V1.0.0", false, IDS_BINARY_VERSION_UNKNOWN, FROM_KES, UNKNOWN_TYPE, false},
      {"CorvaDockNoVersion", false, IDS_BINARY_VERSION_UNKNOWN, UNKNOWN_FROM, UNKNOWN_TYPE, false},
      {"Pelomart_V1.0", false, IDS_WRONG_BINARY_PRODUCT, UNKNOWN_FROM, UNKNOWN_TYPE, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    EngineHarness h;
    h.worker->SetFilePath("/some/file.bin");
    Bytes image = StackImage(c.version);
    EXPECT_EQ(Check(h, image), c.accepted);
    EXPECT_EQ(h.frontEnd.LastMessage(), c.message);
    const ver_info_s& r = h.worker->m_verInfo[VER_BINARY];
    EXPECT_EQ(r.from, c.from);
    EXPECT_EQ(r.prd_type, c.type);
    EXPECT_EQ(r.wifi, c.wifi);
    if (c.message == IDS_WRONG_BINARY_PRODUCT) {
      EXPECT_TRUE(h.Logged("Wrong Image loaded, Delimiter[0]=[50],Delimiter[1]=[65],Delimiter[2]=[6c],"));
      EXPECT_TRUE(h.worker->m_strFilePath.empty());
    }
    if (c.message == IDS_BINARY_VERSION_UNKNOWN) {
      EXPECT_TRUE(h.Logged("failed to binary parsing - 1\n"));
    }
  }
}

TEST(StackImageText, ABootloaderImageIsAcceptedWithoutItsVersionText) {
  EngineHarness h;
  pack::ImageSpec spec;
  spec.bsp = pack::BspText('R', 'B', "3.0.0");
  spec.version = "garbage";
  Bytes image = pack::MakeImage(spec);
  h.worker->m_nBaudRate = 460800;
  ASSERT_TRUE(Check(h, image));
  EXPECT_EQ(h.worker->m_current_rom_type, BOOT_ROM_TYPE);
  EXPECT_EQ(h.worker->m_nBaudRate, 115200);  // the port is closed
  EXPECT_TRUE(h.Logged("@@current Binary type : BOOT\n"));
  EXPECT_TRUE(h.Logged("CRV Bootloader Image loaded\n"));
}

TEST(PlainImage, TheSizeLimitIsExact) {
  TempDir dir;
  const struct {
    uint64_t size;
    bool loads;
  } cases[] = {{26214400, true}, {26214401, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string path = dir / "big.bin";
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(c.size)), 0);  // sparse: reads as zeros
    ::close(fd);
    EngineHarness h;
    h.worker->SetFilePath(path);
    EXPECT_EQ(h.worker->load_binary_file(), c.loads);
    EXPECT_EQ(h.worker->m_nAllocCount, c.loads ? 1 : 0);
    if (!c.loads) {
      EXPECT_EQ(h.frontEnd.LastMessage(), IDS_FILE_SIZE_BIG);
      EXPECT_TRUE(h.Logged("WM_USER_BTN_CTRL BTN_ENABLE IDS_FILE_SIZE_BIG occur\n"));
      EXPECT_EQ(h.worker->m_bFileOpened, 0);
    }
    h.worker->free_binary_file();
    EXPECT_EQ(h.worker->m_nAllocCount, 0);
  }
}

TEST(PlainImage, WhatCannotBeReadWholeIsAnOpenFailure) {
  TempDir dir;
  {
    EngineHarness h;  // missing
    h.worker->SetFilePath(dir / "missing.bin");
    EXPECT_FALSE(h.worker->LoadStartImages());
    EXPECT_EQ(h.frontEnd.LastMessage(), IDS_FILE_OPEN_FAIL);
    EXPECT_TRUE(h.Logged("WM_USER_BTN_CTRL BTN_ENABLE IDS_FILE_OPEN_FAIL occur\n"));
  }
  {
    EngineHarness h;  // a folder
    h.worker->SetFilePath(dir.path());
    EXPECT_FALSE(h.worker->LoadStartImages());
    EXPECT_EQ(h.frontEnd.LastMessage(), IDS_FILE_OPEN_FAIL);
  }
  {
    EngineHarness h;  // a FIFO: refused at once, never waited on
    const std::string path = dir / "fifo.bin";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    h.worker->SetFilePath(path);
    EXPECT_FALSE(h.worker->LoadStartImages());
    EXPECT_EQ(h.frontEnd.LastMessage(), IDS_FILE_OPEN_FAIL);
  }
}

TEST(PlainImage, AFileChangedAfterItWasTakenInIsNeverWritten) {
  TempDir dir;
  EngineHarness h;
  const Bytes original = StackImage("CorvaDock_V1.2");
  const std::string path = dir.Write("changes.bin", original);
  h.worker->SetFilePath(path);
  ASSERT_TRUE(h.worker->load_binary_file());
  // Replaced and cut short between loading and the check: the check and the write keep the bytes
  // that were taken in.
  Bytes planted = StackImage("CorvaDock_V9.9");
  planted.resize(200);
  dir.Write("changes.bin", planted);
  ASSERT_TRUE(h.worker->ChkBinaryImage());
  ASSERT_EQ(h.worker->m_nImageSize, original.size());
  EXPECT_TRUE(std::equal(original.begin(), original.end(), h.worker->m_pcBinaryFile));
  h.worker->Disconnect(0);
  EXPECT_EQ(h.worker->m_nAllocCount, 0);
}

TEST(PlainImage, LoadsAsEntryZeroOfItsKind) {
  TempDir dir;
  EngineHarness h;
  auto& w = *h.worker;
  w.SetFilePath(dir.Write("stack.bin", StackImage("CorvaDock_V1.2", 70000)));
  ASSERT_TRUE(w.LoadStartImages());
  EXPECT_EQ(w.m_bFromPackage, 0);
  EXPECT_EQ(w.m_bFileOpened, 1);
  EXPECT_EQ(w.m_nAppIndex, 0);
  EXPECT_EQ(w.m_nBootIndex, -1);
  EXPECT_EQ(w.m_imageEntries[0].size, 70000u);
  EXPECT_EQ(w.m_pcZipBinaryFile[0], w.m_pcBinaryFile);
  EXPECT_EQ(w.m_imageEntries[0].loaded, 0);  // not a package buffer: freed as the plain image
  EXPECT_EQ(w.m_nAllocCount, 1);
  EXPECT_TRUE(h.Logged("[new count][0] m_pcBinaryFile\n"));
  w.Disconnect(0);
  EXPECT_EQ(w.m_nAllocCount, 0);
  EXPECT_EQ(w.m_pcZipBinaryFile[0], nullptr);
}

TEST(PlainImage, ARefusedHeaderReleasesThePlainImage) {
  TempDir dir;
  EngineHarness h;
  Bytes image = StackImage("CorvaDock_V1.2");
  image[85] = 'X';  // no valid BSP text
  h.worker->SetFilePath(dir.Write("bad.bin", image));
  EXPECT_FALSE(h.worker->LoadStartImages());
  EXPECT_EQ(h.frontEnd.LastMessage(), IDS_WRONG_BSP_VER);
  EXPECT_EQ(h.worker->m_nAllocCount, 0);
  EXPECT_TRUE(h.Logged("[delete count][1] m_pcBinaryFile\n"));
  EXPECT_EQ(h.worker->m_bFileOpened, 0);
}

}  // namespace
}  // namespace corva
