// A firmware file's detached minisign signature checked against the keys this PC trusts, with
// libsodium: the Ed25519 signature of the file (or, prehashed, of its BLAKE2b-512 hash) and the
// global signature that binds the trusted comment to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "signature/minisign.h"

namespace corva::signature {

// What the history keeps: "verified", "unsigned", "untrusted", "bad".
enum class SignatureState { Unsigned, Verified, Untrusted, Bad };

// What exactly was found, for the refusal's reason.
enum class SignatureFault {
  None,            // verified, or (untrusted) a signature no trusted key can check
  NotSigned,       // no signature file beside the firmware
  OtherKey,        // signed by a key that is not trusted here
  BadSignature,    // the file is not what the key signed (changed after signing)
  OtherFile,       // the signature was made for another file (its trusted comment names it)
  ChangedComment,  // the trusted comment is not what the key signed
  NotASignature,   // the signature file cannot be read or is not minisign's
};

struct SignatureCheck {
  SignatureState state = SignatureState::Unsigned;
  SignatureFault fault = SignatureFault::NotSigned;
  std::string keyId;           // the signature's key id (16 hex digits); empty when none could be read
  std::string why;             // NotASignature: what is wrong; OtherFile: the file it names
  std::string trustedComment;  // Verified: the comment the key signed
};

const char* SignatureStateName(SignatureState state);

// Checks `data` against the text of its signature file (`signatureText` null: there is none)
// with the trusted `keys`. `fileName` is the firmware's own name, to tell a signature moved from
// another file from a file changed after signing.
SignatureCheck CheckSignature(const uint8_t* data, size_t size, const std::string* signatureText,
                              const std::string& fileName, const std::vector<PublicKey>& keys);

// A signature file that is there but could not be read (too big, not a regular file, no right).
SignatureCheck UnreadableSignature(const std::string& why);

}  // namespace corva::signature
