// How a file of the local asset origin is stored: shared by the build tool that compiles
// the start page in and by the pages test programs make at run time.
#pragma once

#include <string>
#include <string_view>

namespace asset_encoding {

// `data` Brotli-compressed at the highest quality. Throws std::runtime_error on failure.
std::string brotli(std::string_view data);

// The media type served for `path`, from its extension. Throws for an unknown extension.
std::string media_type(std::string_view path);

// The content security policy source "'sha256-…'" of `data`'s exact bytes.
std::string sha256_source(std::string_view data);

}  // namespace asset_encoding
