#include "signature/verify.h"

#include <sodium.h>

#include <algorithm>

namespace corva::signature {

namespace {

bool Verify(const std::array<uint8_t, 64>& signature, const uint8_t* message, size_t size, const PublicKey& key) {
  return crypto_sign_verify_detached(signature.data(), message, size, key.key.data()) == 0;
}

}  // namespace

const char* SignatureStateName(SignatureState state) {
  switch (state) {
    case SignatureState::Unsigned: return "unsigned";
    case SignatureState::Verified: return "verified";
    case SignatureState::Untrusted: return "untrusted";
    case SignatureState::Bad: return "bad";
  }
  return "bad";
}

SignatureCheck UnreadableSignature(const std::string& why) {
  SignatureCheck check;
  check.state = SignatureState::Bad;
  check.fault = SignatureFault::NotASignature;
  check.why = why;
  return check;
}

SignatureCheck CheckSignature(const uint8_t* data, size_t size, const std::string* signatureText,
                              const std::string& fileName, const std::vector<PublicKey>& keys) {
  SignatureCheck check;
  if (signatureText == nullptr) return check;  // unsigned
  std::string why;
  const auto sig = ReadSignatureFile(*signatureText, &why);
  if (!sig) return UnreadableSignature(why);
  check.keyId = KeyIdText(sig->keyId);
  const auto key = std::find_if(keys.begin(), keys.end(), [&](const PublicKey& k) { return k.id == sig->keyId; });
  if (key == keys.end()) {
    check.state = SignatureState::Untrusted;
    check.fault = keys.empty() ? SignatureFault::None : SignatureFault::OtherKey;
    return check;
  }
  if (sodium_init() < 0) return UnreadableSignature("the signature library could not start");

  bool fileGood;
  if (sig->prehashed) {
    uint8_t hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, data, size, nullptr, 0);
    fileGood = Verify(sig->signature, hash, sizeof hash, *key);
  } else {
    fileGood = Verify(sig->signature, data, size, *key);
  }
  std::vector<uint8_t> global(sig->signature.begin(), sig->signature.end());
  global.insert(global.end(), sig->trustedComment.begin(), sig->trustedComment.end());
  const bool commentGood = Verify(sig->globalSignature, global.data(), global.size(), *key);

  check.state = SignatureState::Bad;
  if (fileGood && commentGood) {
    check.state = SignatureState::Verified;
    check.fault = SignatureFault::None;
    check.trustedComment = sig->trustedComment;
  } else if (fileGood) {
    check.fault = SignatureFault::ChangedComment;
  } else if (const std::string named = SignedFileName(sig->trustedComment);
             commentGood && !named.empty() && named != fileName) {
    // The comment is the key's own, and it names another file: the signature was moved here.
    check.fault = SignatureFault::OtherFile;
    check.why = named;
  } else {
    check.fault = SignatureFault::BadSignature;
  }
  return check;
}

}  // namespace corva::signature
