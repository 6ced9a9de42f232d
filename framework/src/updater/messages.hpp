// The updater's failure texts that callers and users see word for word. Kept in one place
// so that a wording can be checked against what the server operators were told.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace framework::updater::messages {

// Rejects the configured endpoint itself; kInsecureDownload is the separate text for the download
// address of an update.
inline constexpr std::string_view kInsecureEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr std::string_view kNoValidRelease = "Could not fetch a valid release JSON from the remote";
inline constexpr std::string_view kUrlNotSet = "the `url` field was not set on the updater response";
inline constexpr std::string_view kSignatureNotSet = "the `signature` field was not set on the updater response";
// Shared by the public key and signature decoders for a wrong line count, a missing comment prefix
// or a base64 line without the exact byte count, so the text alone does not tell which input was
// malformed.
inline constexpr std::string_view kInvalidMinisign = "Invalid encoding in minisign data";
// Chosen when the key ids differ, before an Ed25519 check runs; a matching id with a failing check
// gives kVerificationFailed instead.
inline constexpr std::string_view kDifferentKey =
    "The signature was created with a different key than the one provided";
// Covers both the signature over the data and the global signature over the trusted comment.
inline constexpr std::string_view kVerificationFailed = "The signature verification failed";
// Answers a signature whose first two bytes are neither "Ed" nor "ED"; kUnsupportedAlgorithm is
// the counterpart for a public key that does not start with "Ed".
inline constexpr std::string_view kUnexpectedAlgorithm = "Unexpected signature algorithm";
inline constexpr std::string_view kUnsupportedAlgorithm =
    "This signature algorithm is not supported by this implementation";
// Used when the outer base64 decodes but the result is not valid UTF-8; a base64 failure keeps the
// decoder's own message.
inline constexpr std::string_view kSignatureNotText =
    "failed to decode the update signature: it must be a valid base64 string, and it must be the "
    "contents of the signature file produced by the packaging tool";
inline constexpr std::string_view kUnsignedVersion =
    "The update signature does not specify the version it was signed for, which `requireSignedVersion` "
    "requires. Re-sign and re-publish this release, or disable `requireSignedVersion`.";
inline constexpr std::string_view kTemporaryDirectory = "failed to create temporary directory";

// Base64 decoding of `pubkey` and `signature`; `symbol` is the offending byte's value.
inline std::string invalid_base64_symbol(unsigned symbol, std::size_t offset) {
  // The byte is printed as a decimal number, not as a character: '!' at offset 4 gives "Invalid
  // symbol 33, offset 4."
  return "Invalid symbol " + std::to_string(symbol) + ", offset " + std::to_string(offset) + ".";
}
inline std::string invalid_base64_last_symbol(unsigned symbol, std::size_t offset) {
  return "Invalid last symbol " + std::to_string(symbol) + ", offset " + std::to_string(offset) + ".";
}
inline std::string invalid_base64_length(std::size_t length) {
  return "Invalid input length: " + std::to_string(length);
}
inline constexpr std::string_view kInvalidBase64Padding = "Invalid padding";

inline std::string invalid_pub_date(std::string_view reason) {
  return "invalid value for `pub_date`: " + std::string(reason);
}

inline std::string no_fallback_platform(std::string_view keys_tried) {
  return "None of the fallback platforms `" + std::string(keys_tried) +
         "` were found in the response `platforms` object";
}

inline std::string download_status(long status, std::string_view reason) {
  // The backticks belong to the text and enclose the whole sentence. Status 404 with "Not Found"
  // ends in "status: 404 Not Found`", while an empty reason ends in "status: 404`" with no stray
  // space.
  std::string text = "`Download request failed with status: " + std::to_string(status);
  if (!reason.empty()) text += " " + std::string(reason);
  return text + "`";
}

inline std::string signed_version_mismatch(std::string_view signed_version, std::string_view announced) {
  return "The update was signed for version " + std::string(signed_version) +
         " but the update endpoint announced version " + std::string(announced) +
         ". The endpoint response may have been tampered with to force installing a different release.";
}

inline std::string signed_file_mismatch(std::string_view signed_file, std::string_view announced) {
  return "The update was signed for the file " + std::string(signed_file) + " but the update endpoint offered the file " +
         std::string(announced) + ". It may be another platform's archive.";
}

inline constexpr std::string_view kInsecureDownload =
    "The update's download address must use a secure protocol like `https`.";

}  // namespace framework::updater::messages
