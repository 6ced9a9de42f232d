// Update signatures: minisign public keys and signature files (Ed25519, legacy or with a
// BLAKE2b-512 prehash), each carried as base64 of the file's text. Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace framework::updater {

using KeyId = std::array<std::uint8_t, 8>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class SignatureKind {
  legacy,     // signs the data itself
  prehashed,  // signs the BLAKE2b-512 digest of the data
};

struct Signature {
  SignatureKind kind = SignatureKind::prehashed;
  KeyId key_id{};
  Ed25519Signature signature{};
  std::string trusted_comment;  // after "trusted comment: "
  Ed25519Signature global_signature{};  // over `signature` followed by `trusted_comment`
};

// Decodes base64 of a public-key file (comment line, key line). Fails with the base64
// texts, "Invalid encoding in minisign data", or the unsupported-algorithm text.
Result<PublicKey> decode_public_key(std::string_view base64_text);

// Decodes base64 of a signature file (four lines). Fails with the base64 texts, the
// not-text message, "Invalid encoding in minisign data" or "Unexpected signature algorithm".
Result<Signature> decode_signature(std::string_view base64_text);

// Checks the key identifier, the signature over `data` and the global signature over the
// trusted comment, in that order; the first fault is the failure.
Result<void> verify_signature(std::string_view data, const PublicKey& key, const Signature& signature);

// The value of the first tab-separated field of the trusted comment that begins "version:".
std::optional<std::string> signed_version(const Signature& signature);

// Compares the signed version with the version the endpoint announced (as semantic
// versions when both parse, otherwise as texts). A missing field fails only when
// `require_signed_version` is set; a field that is present must always match.
Result<void> check_signed_version(const Signature& signature, std::string_view announced_version,
                                  bool require_signed_version);

// A trusted comment that names a file ("file:<name>") was made for that archive only:
// `archive_name` (the last segment of its download address) must be that name, so that
// another platform's archive of the same version is refused.
Result<void> check_signed_file(const Signature& signature, std::string_view archive_name);

// The whole check of a downloaded archive: decode `pubkey`, decode the signature, verify
// `data`, then the signed version and, when `archive_name` is given, the signed file name.
// Nothing may be unpacked unless this succeeds.
Result<void> verify_update(std::string_view data, std::string_view pubkey_base64,
                           std::string_view signature_base64, std::string_view announced_version,
                           bool require_signed_version, std::optional<std::string_view> archive_name = std::nullopt);

}  // namespace framework::updater
