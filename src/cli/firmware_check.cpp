#include "cli/firmware_check.h"

#include <cstdio>
#include <filesystem>

#include "cli/run_output.h"
#include "cli/upgrade_session.h"
#include "platform/files.h"
#include "platform/system.h"
#include "strings/string_ids.h"
#include "strings/terminal_text.h"

namespace corva::cli {

signature::SignaturePolicy PolicyOf(const Options& options) {
  signature::SignaturePolicy policy;
  policy.keyFolders = platform::TrustedKeyFolders();
  policy.keyFiles = options.trustedKeys;
  policy.require = options.requireSignature;
  return policy;
}

bool LoadKeys(const signature::SignaturePolicy& policy, signature::TrustedKeys* keys, bool json) {
  *keys = signature::LoadTrustedKeys(policy.keyFolders, {});
  for (const std::string& problem : keys->problems) {
    std::fprintf(stderr, "corvadock-cli: warning: a trusted key is left out: %s\n", EscapeControls(problem).c_str());
  }
  // A key named for this run must be one: a typo must not quietly leave the PC without it.
  const signature::TrustedKeys given = signature::LoadTrustedKeys({}, policy.keyFiles);
  if (!given.problems.empty()) {
    std::string text;
    for (const std::string& problem : given.problems) {
      text += (text.empty() ? "--trusted-key " : "; --trusted-key ") + EscapeControls(problem);
    }
    UsageError(json, text);
    return false;
  }
  for (size_t i = 0; i < given.keys.size(); ++i) {
    keys->keys.push_back(given.keys[i]);
    keys->files.push_back(given.files[i]);
  }
  return true;
}

std::shared_ptr<const FirmwareFile> TakeFirmwareOrSay(const std::string& path, const signature::TrustedKeys& keys,
                                                      bool json) {
  // The engine logs the path: the whole one, as the user's folder had it.
  std::error_code error;
  const auto absolute = std::filesystem::absolute(platform::PathFromUtf8(path), error);
  const std::string full = error ? path : platform::Utf8FromPath(absolute.lexically_normal());
  auto file = TakeFirmwareFile(full, keys);
  if (IntakeMessage(file->facts) == IDS_FILE_OPEN_FAIL) {
    UsageError(json, "cannot read the firmware file " + EscapeControls(path) + ": " + IntakeReason(file->facts));
    return nullptr;
  }
  return file;
}

}  // namespace corva::cli
