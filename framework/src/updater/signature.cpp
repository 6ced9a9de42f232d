// Ed25519 verification over libsodium, and the check of the version a release was signed for.
#include "framework/updater/signature.hpp"

#include <sodium.h>

#include <string>

#include "framework/updater/semver.hpp"
#include "messages.hpp"

namespace framework::updater {
namespace {

// The colon is part of the prefix, so a field must match the name in full and what follows is the
// value, taken without trimming.
constexpr std::string_view kVersionField = "version:";
constexpr std::string_view kFileField = "file:";

// The value of the first tab-separated field of the trusted comment that begins `prefix`.
std::optional<std::string> trusted_field(const Signature& signature, std::string_view prefix) {
  std::string_view rest = signature.trusted_comment;
  while (true) {
    // For "timestamp:1\tfile:a.tar.gz\tversion:1.2.3" the prefix "file:" gives "a.tar.gz". If a
    // field occurs twice the first one counts, and "version:" with nothing after it gives an empty
    // value, not nullopt.
    const std::size_t tab = rest.find('\t');
    const std::string_view field = rest.substr(0, tab);
    if (field.starts_with(prefix)) return std::string(field.substr(prefix.size()));
    if (tab == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(tab + 1);
  }
}

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// libsodium asks to be initialised before any other call; the call is idempotent.
bool sodium_ready() {
  // The static runs sodium_init once, even with several threads. It returns 1 when the library was
  // already initialised, hence >= 0; a failure is remembered and not retried.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

bool ed25519_valid(const Ed25519Signature& signature, const unsigned char* message, std::size_t length,
                   const PublicKey& key) {
  // libsodium returns 0 for a valid signature and -1 otherwise. `message` is the digest for
  // prehashed signatures and the raw data for legacy ones.
  return crypto_sign_verify_detached(signature.data(), message, length, key.key.data()) == 0;
}

}  // namespace

Result<void> verify_signature(std::string_view data, const PublicKey& key, const Signature& signature) {
  if (!sodium_ready()) return fail("failed to initialise the signature library");
  // The id only picks the clearer message for a mismatched key; acceptance still rests on the two
  // Ed25519 checks below.
  if (signature.key_id != key.key_id) return fail(std::string(messages::kDifferentKey));

  bool valid = false;
  if (signature.kind == SignatureKind::prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    static_assert(crypto_generichash_BYTES_MAX == 64, "the prehash is BLAKE2b-512");
    // The null key and zero length select plain, unkeyed BLAKE2b. The digest must be the full 64
    // bytes, because that is what was signed.
    crypto_generichash(digest, sizeof digest, bytes_of(data), data.size(), nullptr, 0);
    valid = ed25519_valid(signature.signature, digest, sizeof digest, key);
  } else {
    valid = ed25519_valid(signature.signature, bytes_of(data), data.size(), key);
  }
  if (!valid) return fail(std::string(messages::kVerificationFailed));

  // The trusted comment is only trusted once the global signature binds it to this signature.
  std::string global_message(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  // The signed message is the 64 raw signature bytes followed directly by the comment. The string
  // is built with an explicit size since those bytes may include zeros.
  global_message += signature.trusted_comment;
  if (!ed25519_valid(signature.global_signature, bytes_of(global_message), global_message.size(), key)) {
    return fail(std::string(messages::kVerificationFailed));
  }
  return success();
}

std::optional<std::string> signed_version(const Signature& signature) { return trusted_field(signature, kVersionField); }

Result<void> check_signed_file(const Signature& signature, std::string_view archive_name) {
  const auto signed_for = trusted_field(signature, kFileField);
  // A comment without a file field passes; when one is present it must equal the archive name
  // exactly, including case.
  if (signed_for && *signed_for != archive_name) return fail(messages::signed_file_mismatch(*signed_for, archive_name));
  return success();
}

Result<void> check_signed_version(const Signature& signature, std::string_view announced_version,
                                  bool require_signed_version) {
  const auto signed_for = signed_version(signature);
  if (!signed_for) {
    if (require_signed_version) return fail(std::string(messages::kUnsignedVersion));
    return success();
  }
  const auto signed_parsed = Version::parse(*signed_for);
  const auto announced_parsed = Version::parse(announced_version);
  // Parsed versions are compared when both texts parse, so "v1.2.3" matches "1.2.3". If either
  // does not parse, the raw texts must be identical.
  const bool same = signed_parsed && announced_parsed ? *signed_parsed == *announced_parsed
                                                      : *signed_for == announced_version;
  if (!same) return fail(messages::signed_version_mismatch(*signed_for, announced_version));
  return success();
}

Result<void> verify_update(std::string_view data, std::string_view pubkey_base64,
                           std::string_view signature_base64, std::string_view announced_version,
                           bool require_signed_version, std::optional<std::string_view> archive_name) {
  // The order matters: both inputs are decoded, then the signature is verified, and only
  // afterwards are the version and file fields read, because until then nothing binds the trusted
  // comment to the key. The first failure is returned as it is.
  auto key = decode_public_key(pubkey_base64);
  if (!key) return key.failure();
  auto signature = decode_signature(signature_base64);
  if (!signature) return signature.failure();
  if (auto verified = verify_signature(data, *key, *signature); !verified) return verified;
  if (auto version = check_signed_version(*signature, announced_version, require_signed_version); !version) {
    return version;
  }
  // Without an archive name the file field is not looked at.
  return archive_name ? check_signed_file(*signature, *archive_name) : success();
}

}  // namespace framework::updater
