/*
 * Looks up embedded files by exact path, decompressing one anew on each request, and joins content
 * security directives into a single policy string.
 */
#include "framework/assets.hpp"

#include <brotli/decode.h>

namespace framework {

std::optional<Asset> AssetTable::get(std::string_view path) const {
  for (const EmbeddedFile& file : files_) {
    if (file.path != path) continue;
    Asset asset;
    asset.mime_type = file.mime_type;
    asset.is_html = file.mime_type.starts_with("text/html");
    asset.bytes.resize(file.size);
    // Passes the buffer's capacity in and receives the bytes written, so data that decodes to
    // fewer bytes than recorded is refused too.
    std::size_t decoded_size = file.size;
    auto* out = reinterpret_cast<std::uint8_t*>(asset.bytes.data());
    if (BrotliDecoderDecompress(file.brotli.size(), file.brotli.data(), &decoded_size, out) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        decoded_size != file.size) {
      return std::nullopt;
    }
    return asset;
  }
  return std::nullopt;
}

std::string content_security_policy(const std::vector<std::pair<std::string, std::string>>& directives,
                                    std::string_view script_hash) {
  std::string policy;
  for (const auto& [name, sources] : directives) {
    if (!policy.empty()) policy += "; ";
    policy += name;
    policy += ' ';
    policy += sources;
    // The hash joins the script sources only: "script-src 'self'" becomes "script-src 'self' H"
    // for a hash H. Without a "script-src" directive it is dropped.
    if (name == "script-src" && !script_hash.empty()) {
      policy += ' ';
      policy += script_hash;
    }
  }
  return policy;
}

}  // namespace framework
