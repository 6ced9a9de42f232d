// Reading minisign's text formats. Public key line: "Ed", key id (8), key (32).
// Signature line: "Ed" (legacy) or "ED" (prehashed), key id (8), signature (64).
#include <cstring>
#include <vector>

#include "base64.hpp"
#include "framework/updater/signature.hpp"
#include "framework/utf8.hpp"
#include "messages.hpp"

namespace framework::updater {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// 42 bytes for a key and 74 for a signature. The offsets 2 and 10 passed to take() further down
// follow from the same layout, so they must change together with these sums.
constexpr std::size_t kPublicKeyBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;

Failure invalid_encoding() { return fail(std::string(messages::kInvalidMinisign)); }

// Lines without their terminators ("\n" or "\r\n"); trailing empty lines are dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into `text`, so the decoded string must outlive the list. "a\r\n\nb\n" gives
  // "a", "" and "b": an empty line in the middle stays and counts towards the line totals the
  // decoders check.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // A last line without a newline must leave here: npos + 1 wraps to 0, so the step below would
    // remove nothing and the loop would never end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The bytes of one base64 line of a minisign file, which must have exactly `size` bytes.
Result<std::string> decode_line(std::string_view line, std::size_t size) {
  auto bytes = detail::decode_base64(line);
  // A base64 error inside the file is folded into the general minisign message, unlike an error in
  // the outer base64, which callers get unchanged.
  if (!bytes || bytes->size() != size) return invalid_encoding();
  return bytes;
}

// Copies N bytes starting at `offset` without a bounds check; callers first fix the length through
// decode_line, so offset + N stays within `bytes`.
template <std::size_t N>
std::array<std::uint8_t, N> take(std::string_view bytes, std::size_t offset) {
  std::array<std::uint8_t, N> out{};
  std::memcpy(out.data(), bytes.data() + offset, N);
  return out;
}

}  // namespace

Result<PublicKey> decode_public_key(std::string_view base64_text) {
  auto text = detail::decode_base64(base64_text);
  if (!text) return text.failure();
  if (!utf8::is_valid(*text)) return invalid_encoding();
  const auto lines = split_lines(*text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) return invalid_encoding();
  auto bytes = decode_line(lines[1], kPublicKeyBytes);
  if (!bytes) return bytes.failure();
  // The length is already known to be 42 here, so the two algorithm bytes exist. Only "Ed" is
  // accepted for a key, even though a signature may also say "ED".
  if (bytes->compare(0, 2, "Ed") != 0) return fail(std::string(messages::kUnsupportedAlgorithm));
  PublicKey key;
  key.key_id = take<8>(*bytes, 2);
  key.key = take<32>(*bytes, 10);
  return key;
}

Result<Signature> decode_signature(std::string_view base64_text) {
  auto text = detail::decode_base64(base64_text);
  if (!text) return text.failure();
  if (!utf8::is_valid(*text)) return fail(std::string(messages::kSignatureNotText));
  const auto lines = split_lines(*text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return invalid_encoding();
  }
  auto bytes = decode_line(lines[1], kSignatureBytes);
  if (!bytes) return bytes.failure();
  auto global = decode_line(lines[3], 64);
  if (!global) return global.failure();

  Signature signature;
  if (bytes->compare(0, 2, "Ed") == 0) {
    signature.kind = SignatureKind::legacy;
  } else if (bytes->compare(0, 2, "ED") == 0) {
    signature.kind = SignatureKind::prehashed;
  } else {
    return fail(std::string(messages::kUnexpectedAlgorithm));
  }
  signature.key_id = take<8>(*bytes, 2);
  signature.signature = take<64>(*bytes, 10);
  // Kept byte for byte after the prefix, since the global signature is computed over this text;
  // trimming it would make verify_signature fail.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  signature.global_signature = take<64>(*global, 0);
  return signature;
}

}  // namespace framework::updater
