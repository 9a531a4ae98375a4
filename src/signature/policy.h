// Which firmware a PC writes: with no trusted key, any (the signature is only reported); with one
// or more, only firmware with a good signature by one of them; with "require", never an unsigned
// file, trusted keys or not. A refusal comes with its message id and one line that names the file
// and the key.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "signature/verify.h"

namespace corva::signature {

// Where a run takes its trusted keys from, and whether it insists on a signature.
struct SignaturePolicy {
  std::vector<std::string> keyFolders;  // the PC's trusted-key folders (platform::TrustedKeyFolders())
  std::vector<std::string> keyFiles;    // keys given for this run (--trusted-key)
  bool require = false;                 // --require-signature
};

struct SignatureRefusal {
  int messageId = 0;  // 0: the file may be written
  std::string line;   // "fw.cbz: signed by key 1A2B..., which is not trusted here"
};

// The decision for a file named `fileName` (its signature file is `fileName` + ".minisig").
SignatureRefusal RefuseSignature(const SignatureCheck& check, size_t trustedKeys, bool require,
                                 const std::string& fileName);

// What a run says of the signature, whatever the policy: "signed by key 1A2B... (verified)",
// "signed by key 1A2B... (not trusted here)", "unsigned", "bad signature by key 1A2B...",
// "signature file not readable".
std::string SignatureSummary(const SignatureCheck& check);

// The name of a file's detached signature beside it.
std::string SignatureFileName(const std::string& path);

}  // namespace corva::signature
