// Signed firmware from the command line, against the simulator: keys and signatures made by the
// real minisign in the test; every refusal before the port is opened (the simulator's trace shows
// nothing sent to the dock) with its own message and a line naming the file and the key; a good
// signature, of either form, written byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <utility>

#include "pack/pack.h"
#include "strings/string_ids.h"
#include "support/cli_fixture.h"
#include "support/minisign.h"

namespace corva {
namespace {

using test::BinDir;

struct CliSignature : test::CliProcessFixture {
  std::string trace = dir / "sim.trace";
  std::string flash = dir / "flash";
  test::MinisignKey maker = test::MakeMinisignKey(dir, "maker");
  test::MinisignKey second = test::MakeMinisignKey(dir, "second");
  pack::Bytes stack = test::MeridoxStack("1.0.27");
  std::string package = dir.Write("fw.cbz", pack::MakePackage({{"stack.bin", stack}}));

  std::unique_ptr<test::BackgroundProcess> TracedSimulator() { return StartTracedSimulator(trace, flash); }
  test::JsonValue Last(const std::vector<test::JsonValue>& lines, const std::string& type) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      if ((*it)["type"].string == type) return *it;
    }
    ADD_FAILURE() << "no " << type << " line";
    return {};
  }
};

TEST_F(CliSignature, EveryRefusalIsMadeBeforeThePortIsOpenedAndAGoodSignatureIsWritten) {
  ASSERT_FALSE(maker.id.empty());
  const std::string original = test::ReadText(package);
  const std::string sig = package + ".minisig";
  struct Case {
    const char* name;
    std::function<void()> make;
    int id;           // 0: written
    std::string key;  // named in the detail line
    const char* signature;
  };
  const Case cases[] = {
      {"unsigned", [] {}, IDS_SIGNATURE_MISSING, "", "unsigned"},
      {"a second key", [&] { test::MinisignSign(second, package); }, IDS_SIGNATURE_UNTRUSTED_KEY, second.id,
       "untrusted"},
      {"one byte changed",
       [&] {
         test::MinisignSign(maker, package);
         std::string changed = original;
         changed[changed.size() - 100] ^= 0x01;
         test::WriteText(package, changed);
       },
       IDS_SIGNATURE_MISMATCH, maker.id, "bad"},
      {"a signature moved from another package",
       [&] {
         const std::string other = dir.Write("other.cbz", pack::MakePackage({{"stack.bin", test::MeridoxStack("1.0.26")}}));
         test::MinisignSign(maker, other);
         test::WriteText(sig, test::ReadText(other + ".minisig"));
       },
       IDS_SIGNATURE_OTHER_FILE, maker.id, "bad"},
      {"a changed trusted comment",
       [&] {
         test::MinisignSign(maker, package);
         std::string text = test::ReadText(sig);
         text.insert(text.find("\ntrusted comment: ") + 18, "approved ");
         test::WriteText(sig, text);
       },
       IDS_SIGNATURE_COMMENT_CHANGED, maker.id, "bad"},
      {"bad base64", [&] { test::WriteText(sig, "untrusted comment: x\n%%%%\ntrusted comment: t\nAAAA\n"); },
       IDS_SIGNATURE_UNREADABLE, "", "bad"},
      {"wrong length",
       [&] {
         test::MinisignSign(maker, package);
         std::string text = test::ReadText(sig);
         text.erase(text.find('\n') + 1, 4);
         test::WriteText(sig, text);
       },
       IDS_SIGNATURE_UNREADABLE, "", "bad"},
      {"unknown algorithm",
       [&] {
         test::MinisignSign(maker, package);
         std::string text = test::ReadText(sig);
         text[text.find('\n') + 2] = 'X';
         test::WriteText(sig, text);
       },
       IDS_SIGNATURE_UNREADABLE, "", "bad"},
      {"good, prehashed", [&] { test::MinisignSign(maker, package); }, 0, maker.id, "verified"},
      {"good, legacy form", [&] { test::MinisignSign(maker, package, true); }, 0, maker.id, "verified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteText(package, original);
    std::remove(sig.c_str());
    std::filesystem::remove_all(flash);
    c.make();
    auto sim = TracedSimulator();
    const auto run = Cli({"--json", "--no-history", "--yes", "--trusted-key", maker.publicKey, package});
    sim->Stop();
    const auto lines = JsonLines(run.out);
    const auto firmware = Last(lines, "firmware");
    EXPECT_EQ(firmware["signature"].string, c.signature);
    const auto result = Last(lines, "result");
    if (c.id != 0) {
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_EQ(result["class"].string, "refused");
      EXPECT_EQ(result["id"].number, c.id);
      const std::string detail = result["detail"].string;
      EXPECT_NE(detail.find("fw.cbz"), std::string::npos) << detail;
      if (!c.key.empty()) {
        EXPECT_NE(detail.find(c.key), std::string::npos) << detail;
      }
      // The port was never opened: the dock heard nothing.
      EXPECT_EQ(test::ReadText(trace).find("AT"), std::string::npos) << test::ReadText(trace);
      EXPECT_FALSE(std::filesystem::exists(flash + "/corvadock-app.bin"));
    } else {
      EXPECT_EQ(run.status, 0) << run.out << run.err;
      EXPECT_EQ(firmware["signature_key"].string, c.key);
      const std::string written = test::ReadText(flash + "/corvadock-app.bin");
      EXPECT_TRUE(written == std::string(stack.begin(), stack.end())) << "the image written is not the package's";
    }
  }
}

TEST_F(CliSignature, RequireSignatureRefusesAnUnsignedFileWithNoKeyTrusted) {
  auto sim = TracedSimulator();
  const auto run = Cli({"--no-history", "--require-signature", package});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("message 300:"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("fw.cbz: not signed (no fw.cbz.minisig beside it), and no key is trusted on this PC"),
            std::string::npos)
      << run.out;
  sim->Stop();
  EXPECT_EQ(test::ReadText(trace).find("AT"), std::string::npos);
}

TEST_F(CliSignature, AKeyGivenForTheRunMustBeOne) {
  const auto run = Cli({"--no-history", "--trusted-key", dir / "missing.pub", package});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("missing.pub: no such file"), std::string::npos) << run.err;
}

TEST_F(CliSignature, TheUsersTrustedKeyFolderIsTheStationsPolicy) {
  const std::string config = dir / "config";
  const std::string folder = config + "/corvadock-upgrader/trusted-keys";
  std::filesystem::create_directories(folder);
  test::WriteText(folder + "/maker.pub", test::ReadText(maker.publicKey));
  test::EnvScope home("XDG_CONFIG_HOME", config);
  // --inspect says the verdict under the PC's policy: unsigned is refused once a key is trusted.
  auto run = Cli({"--inspect", package});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("signature: unsigned"), std::string::npos) << run.out;
  ASSERT_TRUE(test::MinisignSign(maker, package));
  run = Cli({"--inspect", package});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("signature: signed by key " + maker.id + " (verified)"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace corva

namespace corva {
namespace {

// The history keeps the signature of every run's firmware: its key id and the verdict.
TEST_F(CliSignature, TheHistoryKeepsTheSignaturesKeyAndVerdict) {
  const std::string db = dir / "history.sqlite3";
  ASSERT_TRUE(test::MinisignSign(second, package));
  auto sim = TracedSimulator();
  auto run = Cli({"--history-db", db, "--trusted-key", maker.publicKey, package});
  EXPECT_EQ(run.status, 1) << run.out;
  std::remove((package + ".minisig").c_str());
  run = Cli({"--history-db", db, "--trusted-key", maker.publicKey, package});
  EXPECT_EQ(run.status, 1) << run.out;
  sim->Stop();
  const auto listed = test::RunProcess({BinDir() + "/corvadock-cli", "history", "--json", "--history-db", db});
  ASSERT_EQ(listed.status, 0) << listed.err;
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& line : JsonLines(listed.out)) {
    seen.insert({line["signature"].string, line["signature_key"].IsNull() ? "null" : line["signature_key"].string});
  }
  EXPECT_TRUE(seen.count({"untrusted", second.id})) << listed.out;
  EXPECT_TRUE(seen.count({"unsigned", "null"})) << listed.out;
}

}  // namespace
}  // namespace corva
