// The image queue of a run: what InsertModuleImage puts in front, and what do_next_sequence does
// when the image it wants is missing or nothing follows.
#include <gtest/gtest.h>

#include "support/engine_harness.h"

namespace corva {
namespace {

// Sets the image queue directly on a harness's worker, runs one sequence step and checks the
// fields, log or front-end message it leaves. Inserting a module moves the queue back one place:
// current BOOT and next APP become current RM5200, next BOOT and after-next APP. When the next
// image is missing or nothing follows, the step ends with a message.
TEST(Sequence, ModuleGoesInFrontOfBootloaderAndStack) {
  test::EngineHarness h;
  auto& w = *h.worker;
  EXPECT_EQ(w.InsertModuleImage(), 0);  // no module package
  static uint8_t module[70000];
  w.m_pcZipBinaryFile[2] = module;
  w.m_imageEntries[2].size = sizeof module;
  w.m_nRm5200Index = 2;
  w.m_current_rom_type = BOOT_ROM_TYPE;
  w.m_next_rom_type = APP_ROM_TYPE;
  ASSERT_EQ(w.InsertModuleImage(), 1);
  EXPECT_EQ(w.m_current_rom_type, RM5200_ROM_TYPE);
  EXPECT_EQ(w.m_next_rom_type, BOOT_ROM_TYPE);
  EXPECT_EQ(w.m_after_next_rom_type, APP_ROM_TYPE);
  EXPECT_EQ(w.m_bNextSequence, 1);
  EXPECT_EQ(w.m_pcBinaryFile, module);
  // A 70000-byte package needs two segments of 65536 bytes: one full, one with the remaining 4464.
  EXPECT_EQ(w.m_nTotalDataCount, 2u);
  EXPECT_TRUE(h.Logged("appropriate BT/WiFi image found"));
  // The package is a static array, so the worker's pointer to it is dropped before the harness is
  // destroyed.
  w.m_pcZipBinaryFile[2] = nullptr;
}

TEST(Sequence, MissingNextImageEndsTheRunWithItsMessage) {
  const std::vector<std::pair<int32_t, int>> cases = {
      {APP_ROM_TYPE, IDS_NO_STACK_IMAGE}, {BOOT_ROM_TYPE, IDS_NO_BOOT_IMAGE}, {RM5200_ROM_TYPE, IDS_NO_RM5200_IMAGE}};
  for (const auto& [next, message] : cases) {
    test::EngineHarness h;
    h.worker->m_current_rom_type = APP_ROM_TYPE;
    h.worker->m_next_rom_type = next;
    h.worker->do_next_sequence();
    EXPECT_EQ(h.frontEnd.LastMessage(), message) << next;
  }
}

TEST(Sequence, NothingAfterTheModuleRebootsTheDockAndCompletes) {
  test::EngineHarness h;
  h.worker->m_current_rom_type = RM5200_ROM_TYPE;
  h.worker->m_next_rom_type = UNKNOWN_ROM_TYPE;
  h.worker->do_next_sequence();
  EXPECT_TRUE(h.Logged("at+reboot\r\n"));
  EXPECT_EQ(h.frontEnd.LastMessage(), IDS_UPGRADE_COMPLETE_2);
}

}  // namespace
}  // namespace corva
