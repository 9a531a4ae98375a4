// Firmware signatures: minisign's files read by our code, checked with libsodium against keys
// and signatures the real minisign made in the test, and the policy's decision for each case.
#include <gtest/gtest.h>

#include <sodium.h>

#include "firmware/firmware_file.h"
#include "signature/minisign.h"
#include "signature/policy.h"
#include "signature/trusted_keys.h"
#include "signature/verify.h"
#include "strings/string_ids.h"
#include "support/minisign.h"
#include "support/run_harness.h"
#include "support/temp_dir.h"
#include "pack/pack.h"

namespace corva {
namespace {

using signature::SignatureFault;
using signature::SignatureState;
using test::TempDir;

std::string Base64(const std::vector<uint8_t>& bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);
  return text;
}

std::string SignatureText(const std::string& line2, const std::string& comment = "timestamp:1\tfile:fw.cbz",
                          const std::string& line4 = Base64(std::vector<uint8_t>(64, 7))) {
  return "untrusted comment: x\n" + line2 + "\ntrusted comment: " + comment + "\n" + line4 + "\n";
}

std::vector<uint8_t> Bytes(const std::string& algorithm, size_t total) {
  std::vector<uint8_t> bytes(total, 0x11);
  for (size_t i = 0; i < algorithm.size() && i < total; ++i) bytes[i] = static_cast<uint8_t>(algorithm[i]);
  return bytes;
}

TEST(MinisignFormat, ASignatureFileThatIsNotOneSaysWhy) {
  const struct {
    std::string text;
    const char* why;  // empty: read
    bool prehashed;
  } cases[] = {
      {SignatureText(Base64(Bytes("ED", 74))), "", true},
      {SignatureText(Base64(Bytes("Ed", 74))), "", false},
      {"untrusted comment: x\r\n" + Base64(Bytes("ED", 74)) + "\r\ntrusted comment: t\r\n" +
           Base64(std::vector<uint8_t>(64, 1)) + "\r\n", "", true},
      {SignatureText("RUR!!!notbase64"), "bad base64 in the signature line", false},
      {SignatureText(Base64(Bytes("ED", 70))), "the signature line holds 70 bytes, not 74", false},
      {SignatureText(Base64(Bytes("Xy", 74))), "unknown signature algorithm (bytes 58 79)", false},
      {SignatureText(Base64(Bytes("ED", 74)), "t", "%%%"), "bad base64 in the trusted comment's signature", false},
      {SignatureText(Base64(Bytes("ED", 74)), "t", Base64(std::vector<uint8_t>(10, 1))),
       "the trusted comment's signature holds 10 bytes, not 64", false},
      {"hello world\n", "not a minisign signature", false},
      {"", "not a minisign signature", false},
      {"untrusted comment: x\n" + Base64(Bytes("ED", 74)) + "\n", "not a minisign signature", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string why;
    const auto sig = signature::ReadSignatureFile(c.text, &why);
    if (*c.why == '\0') {
      ASSERT_TRUE(sig.has_value()) << why;
      EXPECT_EQ(sig->prehashed, c.prehashed);
    } else {
      EXPECT_FALSE(sig.has_value());
      EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
    }
  }
}

TEST(MinisignFormat, APublicKeyFileAndItsId) {
  std::vector<uint8_t> key = Bytes("Ed", 42);
  const uint8_t id[8] = {0x48, 0x45, 0xd8, 0x4c, 0xdf, 0x3a, 0xf7, 0x47};
  std::copy(id, id + 8, key.begin() + 2);
  const struct {
    std::string text;
    const char* why;
  } cases[] = {
      {"untrusted comment: minisign public key 47F73ADF4CD84548\n" + Base64(key) + "\n", ""},
      {"untrusted comment: k\n" + Base64(Bytes("Ed", 40)) + "\n", "the key line holds 40 bytes, not 42"},
      {"untrusted comment: k\n" + Base64(Bytes("XX", 42)) + "\n", "not an Ed25519 key"},
      {"untrusted comment: k\n@@@\n", "bad base64 in the key line"},
      {Base64(key) + "\n", "not a minisign public key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string why;
    const auto read = signature::ReadPublicKey(c.text, &why);
    if (*c.why == '\0') {
      ASSERT_TRUE(read.has_value()) << why;
      EXPECT_EQ(signature::KeyIdText(read->id), "47F73ADF4CD84548");
    } else {
      EXPECT_FALSE(read.has_value());
      EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
    }
  }
}

TEST(MinisignFormat, TheSignedFileNameIsTheCommentsFileField) {
  EXPECT_EQ(signature::SignedFileName("timestamp:1799092752\tfile:fw.cbz\thashed"), "fw.cbz");
  EXPECT_EQ(signature::SignedFileName("timestamp:1\tfile:fw2.cbz"), "fw2.cbz");
  EXPECT_EQ(signature::SignedFileName("made by the maker"), "");
}

// A package, keys and signatures made by the real minisign, as a maker makes them.
struct Signed : ::testing::Test {
  TempDir dir;
  test::MinisignKey maker = test::MakeMinisignKey(dir, "maker");
  test::MinisignKey other = test::MakeMinisignKey(dir, "other");
  std::string package = dir.Write("fw.cbz", pack::MakePackage({{"stack.bin", test::MeridoxStack("1.0.27")}}));

  signature::TrustedKeys Trust(const std::vector<std::string>& files) { return signature::LoadTrustedKeys({}, files); }
  FirmwareFacts Take(const signature::TrustedKeys& keys) { return TakeFirmwareFile(package, keys)->facts; }
};

TEST_F(Signed, EachCaseHasItsOwnVerdictAndReason) {
  ASSERT_FALSE(maker.id.empty());
  ASSERT_NE(maker.id, other.id);
  const std::string original = test::ReadText(package);
  const auto trusted = Trust({maker.publicKey});
  ASSERT_EQ(trusted.keys.size(), 1u) << (trusted.problems.empty() ? "" : trusted.problems[0]);

  struct Case {
    const char* name;
    std::function<void()> make;
    SignatureState state;
    SignatureFault fault;
    int refusedWith;  // with the maker's key trusted
    std::string keyId;
  };
  const std::string sig = package + ".minisig";
  const Case cases[] = {
      {"prehashed, minisign's default", [&] { MinisignSign(maker, package); }, SignatureState::Verified,
       SignatureFault::None, 0, maker.id},
      {"legacy form (-l)", [&] { MinisignSign(maker, package, true); }, SignatureState::Verified, SignatureFault::None,
       0, maker.id},
      {"one byte changed after signing",
       [&] {
         MinisignSign(maker, package);
         std::string changed = original;
         changed[changed.size() / 2] ^= 0x01;
         test::WriteText(package, changed);
       },
       SignatureState::Bad, SignatureFault::BadSignature, IDS_SIGNATURE_MISMATCH, maker.id},
      {"one byte changed, legacy form",
       [&] {
         MinisignSign(maker, package, true);
         std::string changed = original;
         changed[40] ^= 0x80;
         test::WriteText(package, changed);
       },
       SignatureState::Bad, SignatureFault::BadSignature, IDS_SIGNATURE_MISMATCH, maker.id},
      {"a signature moved from another package",
       [&] {
         const std::string another = dir.Write("other.cbz", pack::MakePackage({{"stack.bin", test::MeridoxStack("1.0.28")}}));
         MinisignSign(maker, another);
         test::WriteText(sig, test::ReadText(another + ".minisig"));
       },
       SignatureState::Bad, SignatureFault::OtherFile, IDS_SIGNATURE_OTHER_FILE, maker.id},
      {"signed by a second key", [&] { MinisignSign(other, package); }, SignatureState::Untrusted,
       SignatureFault::OtherKey, IDS_SIGNATURE_UNTRUSTED_KEY, other.id},
      {"a changed trusted comment",
       [&] {
         MinisignSign(maker, package);
         std::string text = test::ReadText(sig);
         const size_t at = text.find("\ntrusted comment: ") + 18;
         text.insert(at, "approved ");
         test::WriteText(sig, text);
       },
       SignatureState::Bad, SignatureFault::ChangedComment, IDS_SIGNATURE_COMMENT_CHANGED, maker.id},
      {"unsigned", [] {}, SignatureState::Unsigned, SignatureFault::NotSigned, IDS_SIGNATURE_MISSING, ""},
      {"bad base64",
       [&] { test::WriteText(sig, "untrusted comment: x\nRUR***\ntrusted comment: t\nAAAA\n"); }, SignatureState::Bad,
       SignatureFault::NotASignature, IDS_SIGNATURE_UNREADABLE, ""},
      {"wrong length",
       [&] {
         MinisignSign(maker, package);
         std::string text = test::ReadText(sig);
         const size_t line = text.find('\n') + 1;
         text.erase(line, 8);  // six bytes fewer
         test::WriteText(sig, text);
       },
       SignatureState::Bad, SignatureFault::NotASignature, IDS_SIGNATURE_UNREADABLE, ""},
      {"unknown algorithm",
       [&] {
         MinisignSign(maker, package);
         std::string text = test::ReadText(sig);
         const size_t line = text.find('\n') + 1;
         text[line + 1] = 'X';  // "RU" (ED) becomes "RX": another first two bytes
         test::WriteText(sig, text);
       },
       SignatureState::Bad, SignatureFault::NotASignature, IDS_SIGNATURE_UNREADABLE, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteText(package, original);
    std::remove(sig.c_str());
    c.make();
    const FirmwareFacts facts = Take(trusted);
    EXPECT_EQ(facts.signature.state, c.state) << signature::SignatureSummary(facts.signature);
    EXPECT_EQ(facts.signature.fault, c.fault) << signature::SignatureSummary(facts.signature);
    EXPECT_EQ(facts.signature.keyId, c.keyId);
    const auto refusal = signature::RefuseSignature(facts.signature, facts.trustedKeys, false, facts.name);
    EXPECT_EQ(refusal.messageId, c.refusedWith) << refusal.line;
    if (c.refusedWith != 0) {
      // The line names the file (or its signature file) and, where one was read, the key.
      EXPECT_NE(refusal.line.find("fw.cbz"), std::string::npos) << refusal.line;
      if (!c.keyId.empty()) {
        EXPECT_NE(refusal.line.find(c.keyId), std::string::npos) << refusal.line;
      }
    }
    // With no key trusted nothing is refused: the signature is only reported.
    const FirmwareFacts untrusted = Take({});
    EXPECT_EQ(signature::RefuseSignature(untrusted.signature, 0, false, untrusted.name).messageId, 0);
  }
}

TEST_F(Signed, WithNoKeyTrustedASignatureIsReportedByItsKeyId) {
  ASSERT_TRUE(MinisignSign(maker, package));
  const FirmwareFacts facts = Take({});
  EXPECT_EQ(facts.signature.state, SignatureState::Untrusted);
  EXPECT_EQ(signature::SignatureSummary(facts.signature), "signed by key " + maker.id + " (not trusted here)");
  EXPECT_EQ(signature::SignatureSummary(Take(Trust({maker.publicKey})).signature),
            "signed by key " + maker.id + " (verified)");
}

TEST_F(Signed, RequireSignatureRefusesWhatNoTrustedKeyCanVouchFor) {
  // Unsigned: refused, and the line says no key is trusted.
  FirmwareFacts facts = Take({});
  auto refusal = signature::RefuseSignature(facts.signature, 0, true, facts.name);
  EXPECT_EQ(refusal.messageId, IDS_SIGNATURE_MISSING);
  EXPECT_NE(refusal.line.find("no key is trusted"), std::string::npos) << refusal.line;
  // Signed, but no key here can check it.
  ASSERT_TRUE(MinisignSign(maker, package));
  facts = Take({});
  refusal = signature::RefuseSignature(facts.signature, 0, true, facts.name);
  EXPECT_EQ(refusal.messageId, IDS_SIGNATURE_UNTRUSTED_KEY);
  EXPECT_NE(refusal.line.find(maker.id), std::string::npos) << refusal.line;
  // Signed by a trusted key: written.
  facts = Take(Trust({maker.publicKey}));
  EXPECT_EQ(signature::RefuseSignature(facts.signature, 1, true, facts.name).messageId, 0);
}

TEST_F(Signed, TrustedKeyFoldersTakeEveryPubFileAndNameTheOnesLeftOut) {
  TempDir folder;
  test::WriteText(folder / "maker.pub", test::ReadText(maker.publicKey));
  test::WriteText(folder / "other.pub", test::ReadText(other.publicKey));
  test::WriteText(folder / "copy.pub", test::ReadText(maker.publicKey));  // the same key twice counts once
  test::WriteText(folder / "notes.txt", "not a key");                     // not *.pub: not looked at
  test::WriteText(folder / "broken.pub", "untrusted comment: x\nAAAA\n");
  const auto keys = signature::LoadTrustedKeys({folder.path(), folder / "missing"}, {dir / "absent.pub"});
  EXPECT_EQ(keys.keys.size(), 2u);
  ASSERT_EQ(keys.problems.size(), 2u);
  EXPECT_EQ(keys.problems[0], folder / "broken.pub" + ": the key line holds 3 bytes, not 42");
  EXPECT_EQ(keys.problems[1], dir / "absent.pub" + ": no such file");
}

}  // namespace
}  // namespace corva
