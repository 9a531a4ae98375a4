// The keys this PC trusts: minisign public key files (*.pub) in the trusted-key folders, and any
// given for one run. A key file that cannot be used is named with its reason, never taken.
#pragma once

#include <string>
#include <vector>

#include "signature/minisign.h"

namespace corva::signature {

struct TrustedKeys {
  std::vector<PublicKey> keys;     // each key once, whatever folders it is in
  std::vector<std::string> files;  // the file each key was read from, in the same order
  std::vector<std::string> problems;  // "FILE: reason" for each key file left out
};

// A public key file is read only when it is a regular file of at most this size.
inline constexpr uint64_t kMaxKeyFileSize = 64 * 1024;

// Reads every "*.pub" in `folders` (a folder that is not there holds no key), in name order,
// then each of `files` (a file named here must be a good key).
TrustedKeys LoadTrustedKeys(const std::vector<std::string>& folders, const std::vector<std::string>& files);

}  // namespace corva::signature
