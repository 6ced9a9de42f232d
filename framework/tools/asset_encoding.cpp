/*
 * Turns file bytes and paths into what is stored or served: a Brotli stream, a media type and a
 * policy source holding a SHA-256 digest. The functions share no state and can be called in any
 * order; each reports failure by throwing.
 */
#include "asset_encoding.hpp"

#include <brotli/encode.h>
#include <sodium.h>

#include <cstdint>
#include <stdexcept>
#include <utility>

namespace asset_encoding {

std::string brotli(std::string_view data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  // Holds the capacity going in and the compressed length coming out, to which the buffer is then
  // cut.
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string media_type(std::string_view path) {
  const std::pair<const char*, const char*> known[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},   {".svg", "image/svg+xml"},
      {".png", "image/png"},                 {".json", "application/json"},
  };
  // Matching is case-sensitive and on the whole suffix, so `.json` is not taken for `.js`.
  for (const auto& [extension, type] : known) {
    if (path.ends_with(extension)) return type;
  }
  throw std::runtime_error("no media type known for " + std::string(path));
}

std::string sha256_source(std::string_view data) {
  // Repeated calls are fine: libsodium returns 1 when already initialised.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  char encoded[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(encoded, sizeof encoded, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(encoded) + "'";
}

}  // namespace asset_encoding
