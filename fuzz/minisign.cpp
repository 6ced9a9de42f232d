// The minisign key and signature parsers (base64 of the files' text), and the check of a
// parsed signature against a parsed key.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/updater/signature.hpp"

// The input is the base64 text of a key, a line feed, the base64 text of a signature.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t line = input.find('\n');
  const std::string_view key_text = input.substr(0, line);
  const std::string_view signature_text = line == std::string_view::npos ? input : input.substr(line + 1);
  auto key = framework::updater::decode_public_key(key_text);
  auto signature = framework::updater::decode_signature(signature_text);
  if (signature) {
    (void)framework::updater::signed_version(*signature);
    (void)framework::updater::check_signed_version(*signature, "1.0.2", true);
  }
  if (key && signature) (void)framework::updater::verify_signature(input, *key, *signature);
  return 0;
}
