// Inspecting a firmware file without a device: its entries, their versions, the order a run
// writes them, and for a broken file the very message a run ends with.
#include <gtest/gtest.h>

#include "firmware/firmware_inspect.h"
#include "strings/string_table.h"
#include "support/run_harness.h"

namespace corva {
namespace {

using test::RunHarness;

TEST(FirmwareInspect, ReadsEveryEntryAndTheOrderOfARun) {
  RunHarness h;
  const std::string firmware = h.WritePackage({{"stack.bin", test::MeridoxStack("1.0.27", 150000, 11, "4.0.0")},
                                               {"readme.txt", pack::Bytes{'h', 'i'}},
                                               {"boot.bin", test::MeridoxBootloader("4.0.0")},
                                               {"rm5200.zip", test::ModuleArchive()}});
  const FirmwareInspection r = InspectFirmware(*TakeFirmwareFile(firmware, {}));
  EXPECT_TRUE(r.package);
  EXPECT_EQ(r.messageId, 0);
  ASSERT_EQ(r.entries.size(), 4u);
  const InspectedEntry& stack = r.entries[0];
  EXPECT_EQ(stack.romType, APP_ROM_TYPE);
  EXPECT_EQ(stack.size, 150000u);
  EXPECT_TRUE(stack.stack.valid);
  EXPECT_EQ((std::vector<int>{stack.stack.major, stack.stack.minor, stack.stack.third}), (std::vector<int>{1, 0, 27}));
  EXPECT_EQ(stack.bsp.boot_version, 4);
  EXPECT_EQ(stack.order, 3);
  EXPECT_EQ(r.entries[1].romType, 0);  // not an image: passed over
  EXPECT_EQ(r.entries[1].order, 0);
  EXPECT_EQ(r.entries[2].romType, BOOT_ROM_TYPE);
  EXPECT_EQ(r.entries[2].order, 2);
  const InspectedEntry& module = r.entries[3];
  EXPECT_EQ(module.romType, RM5200_ROM_TYPE);
  EXPECT_EQ(module.moduleText, "2.0.11, BT3.0, Mar 10 2016 14:22:05");
  EXPECT_EQ((std::vector<int>{module.module.major, module.module.minor, module.module.third}),
            (std::vector<int>{2, 0, 11}));
  EXPECT_EQ(module.order, 1);
}

// A broken file: the inspection names the message the run itself ends with.
struct BrokenCase {
  const char* name;
  std::function<std::string(RunHarness&)> file;
};

TEST(FirmwareInspect, BrokenFilesGetTheMessageOfARun) {
  pack::ImageSpec wrongProduct;
  wrongProduct.bsp = pack::BspText('R', 'A', "3.0.0", "MERIDOX");
  wrongProduct.version = "OTHERDOCK_V1.0.27";
  wrongProduct.size = 4096;
  pack::ImageSpec noVersion = wrongProduct;
  noVersion.version = "CORVA_DOCK_TYPE_XYZ";
  pack::ModuleSpec brokenGzip;
  brokenGzip.claimedSize = 5;  // the member claims fewer bytes than it holds
  const std::vector<BrokenCase> cases = {
      {"no BSP text", [](RunHarness& h) { return h.WriteFile("junk.bin", pack::MakePayload(4096, pack::Payload::Random, 3)); }},
      {"wrong product", [&](RunHarness& h) { return h.WritePackage({{"stack.bin", pack::MakeImage(wrongProduct)}}); }},
      {"stack version unknown", [&](RunHarness& h) { return h.WriteFile("s.bin", pack::MakeImage(noVersion)); }},
      {"password", [](RunHarness& h) {
         return h.WritePackage({{"stack.bin", test::MeridoxStack("1.0.27"), false, "secret"}});
       }},
      {"bad CRC", [](RunHarness& h) {
         pack::PackageEntry e{"stack.bin", test::MeridoxStack("1.0.27")};
         e.declaredCrc = 1234;
         return h.WritePackage({e});
       }},
      {"module gzip lies", [&](RunHarness& h) {
         return h.WritePackage({{"rm5200.zip", pack::MakeModuleArchive(brokenGzip)},
                                {"stack.bin", test::MeridoxStack("1.0.27")}});
       }},
      {"no image", [](RunHarness& h) { return h.WritePackage({{"readme.txt", pack::Bytes{'h', 'i'}}}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunHarness h;
    h.AddDevice("ttyUSB0");
    const std::string file = c.file(h);
    const FirmwareInspection r = InspectFirmware(*TakeFirmwareFile(file, {}));
    ASSERT_TRUE(h.Run(file));
    EXPECT_NE(h.Outcome(), 0);
    EXPECT_EQ(r.messageId, h.Outcome());
  }
}

// An entry whose BSP text at offset 85 is cut short by the entry's end, after a sound stack in
// the same package: the run's inventory takes the kind from whatever of the text there is (the
// last stack wins), and its check refuses an image too short for the check's scan. The
// inspection says what the run does, at every size from 85 to 123 bytes.
TEST(FirmwareInspect, AShortImageHasTheKindAndTheMessageOfARun) {
  const std::string bsp = pack::BspText('R', 'A', "3.0.0", "MERIDOX");
  for (uint64_t size = 85; size <= 123; ++size) {
    SCOPED_TRACE(size);
    pack::Bytes shortImage(size, 0);
    for (size_t i = 0; i < bsp.size() && 85 + i < size; ++i) shortImage[85 + i] = static_cast<uint8_t>(bsp[i]);
    RunHarness h;
    h.AddDevice("ttyUSB0");
    const std::string file = h.WritePackage({{"stack.bin", test::MeridoxStack("1.0.27", 8192)}, {"short.bin", shortImage}});
    const FirmwareInspection r = InspectFirmware(*TakeFirmwareFile(file, {}));
    ASSERT_EQ(r.entries.size(), 2u);
    // The kind: 'A' once the entry holds the text's first four characters.
    EXPECT_EQ(r.entries[1].romType, size >= 89 ? APP_ROM_TYPE : 0);
    ASSERT_TRUE(h.Run(file));
    EXPECT_EQ(r.messageId, IsSuccessMessage(h.Outcome()) ? 0 : h.Outcome());
    EXPECT_EQ(r.messageId, size < 89 ? 0 : size <= 122 ? IDS_WRONG_BSP_VER : IDS_WRONG_BINARY_PRODUCT);
  }
}

}  // namespace
}  // namespace corva
