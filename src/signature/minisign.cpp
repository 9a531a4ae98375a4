#include "signature/minisign.h"

#include <sodium.h>

#include <cstdio>
#include <vector>

namespace corva::signature {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// The lines of a text, "\n" or "\r\n" ended; a last line without its end counts too.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Strict base64 (the standard alphabet with its padding), as minisign writes it.
std::optional<std::vector<uint8_t>> Base64(std::string_view text) {
  if (sodium_init() < 0) return std::nullopt;
  std::vector<uint8_t> out(text.size());
  size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

}  // namespace

std::string KeyIdText(const KeyId& id) {
  uint64_t number = 0;
  for (size_t i = id.size(); i-- > 0;) number = (number << 8) | id[i];
  char text[20];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(number));
  return text;
}

std::optional<PublicKey> ReadPublicKey(std::string_view text, std::string* why) {
  const auto lines = Lines(text);
  if (lines.size() < 2 || lines[0].substr(0, kUntrusted.size()) != kUntrusted) {
    *why = "not a minisign public key (no \"untrusted comment:\" line, then the key)";
    return std::nullopt;
  }
  const auto bytes = Base64(lines[1]);
  if (!bytes) {
    *why = "bad base64 in the key line";
    return std::nullopt;
  }
  if (bytes->size() != 42) {
    *why = "the key line holds " + std::to_string(bytes->size()) + " bytes, not 42";
    return std::nullopt;
  }
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    *why = "not an Ed25519 key";
    return std::nullopt;
  }
  PublicKey key;
  std::copy(bytes->begin() + 2, bytes->begin() + 10, key.id.begin());
  std::copy(bytes->begin() + 10, bytes->end(), key.key.begin());
  return key;
}

std::optional<SignatureFile> ReadSignatureFile(std::string_view text, std::string* why) {
  const auto lines = Lines(text);
  if (lines.size() < 4 || lines[0].substr(0, kUntrusted.size()) != kUntrusted ||
      lines[2].substr(0, kTrusted.size()) != kTrusted) {
    *why = "not a minisign signature (it needs an untrusted comment, the signature, a trusted comment and its signature)";
    return std::nullopt;
  }
  const auto bytes = Base64(lines[1]);
  if (!bytes) {
    *why = "bad base64 in the signature line";
    return std::nullopt;
  }
  if (bytes->size() != 74) {
    *why = "the signature line holds " + std::to_string(bytes->size()) + " bytes, not 74";
    return std::nullopt;
  }
  SignatureFile sig;
  const std::string algorithm(bytes->begin(), bytes->begin() + 2);
  if (algorithm == "ED") {
    sig.prehashed = true;
  } else if (algorithm != "Ed") {
    char shown[16];
    std::snprintf(shown, sizeof shown, "%02X %02X", (*bytes)[0], (*bytes)[1]);
    *why = std::string("unknown signature algorithm (bytes ") + shown + ")";
    return std::nullopt;
  }
  std::copy(bytes->begin() + 2, bytes->begin() + 10, sig.keyId.begin());
  std::copy(bytes->begin() + 10, bytes->end(), sig.signature.begin());
  sig.trustedComment = std::string(lines[2].substr(kTrusted.size()));
  const auto global = Base64(lines[3]);
  if (!global) {
    *why = "bad base64 in the trusted comment's signature";
    return std::nullopt;
  }
  if (global->size() != 64) {
    *why = "the trusted comment's signature holds " + std::to_string(global->size()) + " bytes, not 64";
    return std::nullopt;
  }
  std::copy(global->begin(), global->end(), sig.globalSignature.begin());
  return sig;
}

std::string SignedFileName(std::string_view comment) {
  // "timestamp:1799092752\tfile:fw.cbz\thashed": tab-separated fields.
  while (!comment.empty()) {
    const size_t end = comment.find('\t');
    const std::string_view field = comment.substr(0, end);
    if (field.substr(0, 5) == "file:") return std::string(field.substr(5));
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end + 1);
  }
  return {};
}

}  // namespace corva::signature
