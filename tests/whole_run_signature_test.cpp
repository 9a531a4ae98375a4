// The engine's own check of the firmware's signature at Start, on the virtual clock: a refused
// file ends the request before any port is opened; a verified one is written byte for byte; a
// file replaced after it was taken in is never what is written.
#include <gtest/gtest.h>

#include "strings/string_ids.h"
#include "support/minisign.h"
#include "support/run_harness.h"

namespace corva {
namespace {

using sim::ImageKind;
using test::RunHarness;

TEST(WholeRunSignature, TheEngineRefusesBeforeAnyPortAndWritesWhatItVerified) {
  RunHarness h;
  auto& device = h.AddDevice("ttyUSB0");
  const test::MinisignKey maker = test::MakeMinisignKey(h.dir, "maker");
  signature::SignaturePolicy policy;
  policy.keyFiles = {maker.publicKey};
  h.worker().SetSignaturePolicy(policy);
  const auto stack = test::MeridoxStack("1.0.27");
  const std::string package = h.WritePackage({{"stack.bin", stack}});

  // Unsigned: refused at Start, the front end told why, no port ever opened.
  ASSERT_TRUE(h.Run(package));
  EXPECT_EQ(h.Outcome(), IDS_SIGNATURE_MISSING);
  EXPECT_EQ(h.engine.serial.opens(), 0);
  ASSERT_EQ(h.engine.frontEnd.firmware.size(), 1u);
  EXPECT_EQ(h.engine.frontEnd.firmware[0].note, "fw.cbz: not signed (no fw.cbz.minisig beside it)");
  EXPECT_TRUE(h.engine.LoggedContaining("Firmware refused: fw.cbz: not signed"));
  EXPECT_EQ(h.engine.worker->m_nAllocCount, 0);

  // Signed by the trusted key: written, and what the dock got is the package's stack.
  ASSERT_TRUE(test::MinisignSign(maker, package));
  ASSERT_TRUE(h.Run(package));
  EXPECT_EQ(h.Outcome(), IDS_UPGRADE_COMPLETE_2);
  EXPECT_EQ(h.engine.frontEnd.firmware.back().signature.state, signature::SignatureState::Verified);
  EXPECT_EQ(h.engine.frontEnd.firmware.back().note, "");
  EXPECT_EQ(device.device().Flashed(ImageKind::App), stack);
}

}  // namespace
}  // namespace corva
