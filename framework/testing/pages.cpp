/*
 * Compresses each added page with Brotli and keeps it with its path and media type for a run-time
 * asset table; hashing and policy building go to shared helpers.
 */
#include "framework/testing/pages.hpp"

#include "asset_encoding.hpp"

namespace framework::testing {

// Stored exactly as the build stores the files it compiles in.
void RuntimePages::add(std::string path, std::string content) {
  const std::string type = asset_encoding::media_type(path);
  // Appending to a deque leaves earlier elements in place, so these three references survive one
  // another's insertion.
  const std::string& stored_path = storage_.emplace_back(std::move(path));
  const std::string& stored_type = storage_.emplace_back(type);
  const std::string& bytes = storage_.emplace_back(asset_encoding::brotli(content));
  // The last field is the size before compression.
  files_.push_back({stored_path, stored_type, {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()},
                    content.size()});
}

std::string sha256_source(std::string_view script) { return asset_encoding::sha256_source(script); }

std::string bridge_page_policy(std::string_view script_hash) {
  return content_security_policy(
      {{"default-src", "'self'"}, {"script-src", "'self'"}, {"connect-src", "'self' ipc: http://ipc.localhost"}},
      script_hash);
}

}  // namespace framework::testing
