#include "signature/policy.h"

#include "strings/string_ids.h"

namespace corva::signature {

std::string SignatureFileName(const std::string& path) { return path + ".minisig"; }

SignatureRefusal RefuseSignature(const SignatureCheck& check, size_t trustedKeys, bool require,
                                 const std::string& fileName) {
  SignatureRefusal refusal;
  if (trustedKeys == 0 && !require) return refusal;  // reported, never refused
  const std::string key = "key " + check.keyId;
  switch (check.fault) {
    case SignatureFault::None:
      if (check.state == SignatureState::Verified) return refusal;
      // Signed, but with no key trusted here nothing can check it.
      refusal.messageId = IDS_SIGNATURE_UNTRUSTED_KEY;
      refusal.line = fileName + ": signed by " + key + ", but no key is trusted on this PC to check it";
      return refusal;
    case SignatureFault::NotSigned:
      refusal.messageId = IDS_SIGNATURE_MISSING;
      refusal.line = fileName + ": not signed (no " + SignatureFileName(fileName) + " beside it)" +
                     (trustedKeys == 0 ? ", and no key is trusted on this PC" : "");
      return refusal;
    case SignatureFault::OtherKey:
      refusal.messageId = IDS_SIGNATURE_UNTRUSTED_KEY;
      refusal.line = fileName + ": signed by " + key + ", which is not trusted here";
      return refusal;
    case SignatureFault::BadSignature:
      refusal.messageId = IDS_SIGNATURE_MISMATCH;
      refusal.line = fileName + ": does not match its signature by " + key + " (changed after it was signed)";
      return refusal;
    case SignatureFault::OtherFile:
      refusal.messageId = IDS_SIGNATURE_OTHER_FILE;
      refusal.line = fileName + ": its signature by " + key + " was made for another file, " + check.why;
      return refusal;
    case SignatureFault::ChangedComment:
      refusal.messageId = IDS_SIGNATURE_COMMENT_CHANGED;
      refusal.line = fileName + ": the trusted comment of its signature by " + key + " was changed";
      return refusal;
    case SignatureFault::NotASignature:
      refusal.messageId = IDS_SIGNATURE_UNREADABLE;
      refusal.line = SignatureFileName(fileName) + ": " + check.why;
      return refusal;
  }
  return refusal;
}

std::string SignatureSummary(const SignatureCheck& check) {
  const std::string key = "key " + check.keyId;
  switch (check.state) {
    case SignatureState::Unsigned: return "unsigned";
    case SignatureState::Verified: return "signed by " + key + " (verified)";
    case SignatureState::Untrusted: return "signed by " + key + " (not trusted here)";
    case SignatureState::Bad: break;
  }
  if (check.fault == SignatureFault::NotASignature) return "signature file not usable: " + check.why;
  return "bad signature by " + key;
}

}  // namespace corva::signature
