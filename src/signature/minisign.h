// minisign's text formats, read without trusting them: a public key file (an untrusted comment,
// then the key as base64) and a detached signature file (an untrusted comment, the signature line,
// the trusted comment and its global signature). Nothing here checks a signature; verify.h does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corva::signature {

using KeyId = std::array<uint8_t, 8>;

struct PublicKey {
  KeyId id{};
  std::array<uint8_t, 32> key{};
};

struct SignatureFile {
  bool prehashed = false;  // "ED": the signature is of the file's BLAKE2b-512 hash; "Ed": of the file itself
  KeyId keyId{};
  std::array<uint8_t, 64> signature{};
  std::string trustedComment;  // the text after "trusted comment: "
  std::array<uint8_t, 64> globalSignature{};  // of the signature followed by the trusted comment
};

// The key id as minisign prints it: the eight bytes as one little-endian number in hex, upper
// case, without leading zeros.
std::string KeyIdText(const KeyId& id);

// A public key file's text. Nothing, with `why` set, when it is not one.
std::optional<PublicKey> ReadPublicKey(std::string_view text, std::string* why);

// A .minisig file's text. Nothing, with `why` set ("bad base64 in the signature line", "the
// signature line holds 70 bytes, not 74", "unknown algorithm \"Xy\"" ...), when it is not one.
std::optional<SignatureFile> ReadSignatureFile(std::string_view text, std::string* why);

// The value of a trusted comment's "file:" field (minisign's default comment names the file it
// signed); empty when the comment has none.
std::string SignedFileName(std::string_view trustedComment);

}  // namespace corva::signature
