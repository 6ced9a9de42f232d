#include "framework/testing/pages.hpp"

#include <brotli/encode.h>
#include <sodium.h>

#include <cstdint>
#include <stdexcept>

namespace framework::testing {

void RuntimePages::add(std::string path, std::string content) {
  std::string compressed(BrotliEncoderMaxCompressedSize(content.size()), '\0');
  std::size_t size = compressed.size();
  if (BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, content.size(),
                            reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                            reinterpret_cast<std::uint8_t*>(compressed.data())) != BROTLI_TRUE) {
    throw std::runtime_error("brotli compression failed");
  }
  compressed.resize(size);
  const std::string_view type = path.ends_with(".html") ? "text/html; charset=utf-8" : "text/javascript";
  const std::string& stored_path = storage_.emplace_back(std::move(path));
  const std::string& bytes = storage_.emplace_back(std::move(compressed));
  files_.push_back({stored_path, type, {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()},
                    content.size()});
}

std::string sha256_source(std::string_view script) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(script.data()), script.size());
  char encoded[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(encoded, sizeof encoded, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(encoded) + "'";
}

}  // namespace framework::testing
