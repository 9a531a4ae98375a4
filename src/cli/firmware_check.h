// The command line's firmware check, before any engine or port: the trusted keys of the PC and
// of --trusted-key, and each firmware file taken in once (a file that cannot be read is a usage
// error, exit 2, as a missing one); the record then goes to the engine, which writes its bytes.
#pragma once

#include <memory>
#include <string>

#include "firmware/firmware_file.h"
#include "signature/policy.h"
#include "signature/trusted_keys.h"

namespace corva::cli {

struct Options;

// The run's policy: the PC's trusted-key folders, the keys of --trusted-key, --require-signature.
signature::SignaturePolicy PolicyOf(const Options& options);

// Reads the trusted keys. A key file of --trusted-key that cannot be used ends the program
// (false, said on standard error); one in a folder is left out with a warning.
// With `json`, the end is a JSON result line too (UsageError).
bool LoadKeys(const signature::SignaturePolicy& policy, signature::TrustedKeys* keys, bool json = false);

// Takes `path` in. Null, said on standard error ("cannot read the firmware file X: why"), when
// it is not a file that can be read: the caller exits 2. A file too big is given back (the run
// refuses it with its message).
std::shared_ptr<const FirmwareFile> TakeFirmwareOrSay(const std::string& path, const signature::TrustedKeys& keys,
                                                      bool json = false);

}  // namespace corva::cli
