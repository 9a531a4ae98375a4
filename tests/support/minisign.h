// The real minisign (Debian's package) for the tests: key pairs made in a test's folder and
// signatures of both forms, as a maker makes them.
#pragma once

#include <string>

#include "support/temp_dir.h"

namespace corva::test {

struct MinisignKey {
  std::string publicKey;  // NAME.pub
  std::string secretKey;  // NAME.key, without a password
  std::string id;         // the key id as minisign prints it
};

// A new key pair in `dir`; fails the test when minisign is missing or fails.
MinisignKey MakeMinisignKey(const TempDir& dir, const std::string& name);

// Signs `file` into `file`.minisig: prehashed (minisign's default) or, `legacy`, the Ed25519
// signature of the file itself. True when minisign succeeded.
bool MinisignSign(const MinisignKey& key, const std::string& file, bool legacy = false);

// The file's text, and a file written with `text`.
std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text);

}  // namespace corva::test
