#include "support/minisign.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/process.h"

namespace corva::test {

namespace {

// minisign on the PATH (the processes are started without a search of their own).
std::string Minisign() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin";
  size_t from = 0;
  while (from <= dirs.size()) {
    const size_t end = dirs.find(':', from);
    const std::string candidate = dirs.substr(from, end - from) + "/minisign";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return "/usr/bin/minisign";
}

}  // namespace

MinisignKey MakeMinisignKey(const TempDir& dir, const std::string& name) {
  MinisignKey key{dir / (name + ".pub"), dir / (name + ".key"), {}};
  const ProcessResult made = RunProcess({Minisign(), "-G", "-W", "-p", key.publicKey, "-s", key.secretKey}, 60);
  EXPECT_EQ(made.status, 0) << "minisign -G (Debian's package minisign, installed by tools/install-deps.sh): " << made.err;
  const std::string text = ReadText(key.publicKey);
  const std::string marker = "minisign public key ";
  const size_t at = text.find(marker);
  if (at != std::string::npos) key.id = text.substr(at + marker.size(), text.find('\n', at) - at - marker.size());
  return key;
}

bool MinisignSign(const MinisignKey& key, const std::string& file, bool legacy) {
  std::vector<std::string> argv = {Minisign(), "-S", "-s", key.secretKey, "-m", file};
  if (legacy) argv.push_back("-l");
  const ProcessResult signed_ = RunProcess(argv, 60);
  EXPECT_EQ(signed_.status, 0) << signed_.err;
  return signed_.status == 0;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace corva::test
