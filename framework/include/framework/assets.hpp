// The local asset origin's content: files compiled into the program, Brotli-compressed,
// handed out decompressed, plus the content security policy of its HTML pages.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace framework {

// One compiled-in file, as the build's embedding tool writes it.
struct EmbeddedFile {
  std::string_view path;       // "/index.html"
  std::string_view mime_type;  // "text/html; charset=utf-8"
  std::span<const unsigned char> brotli;
  std::size_t size;            // decompressed size
};

struct Asset {
  std::string mime_type;
  std::string bytes;
  bool is_html = false;
};

// A read-only table over compiled-in files; lookups may run on any thread.
class AssetTable {
 public:
  AssetTable() = default;
  explicit AssetTable(std::span<const EmbeddedFile> files) : files_(files) {}

  // The decompressed file at `path` ("/index.html"); nothing when absent or undecodable.
  std::optional<Asset> get(std::string_view path) const;
  std::size_t size() const { return files_.size(); }

 private:
  std::span<const EmbeddedFile> files_;
};

// The policy text: each directive followed by its sources, joined by "; ". A non-empty
// `script_hash` source ("'sha256-…'") is added to `script-src`.
std::string content_security_policy(const std::vector<std::pair<std::string, std::string>>& directives,
                                    std::string_view script_hash);

}  // namespace framework
