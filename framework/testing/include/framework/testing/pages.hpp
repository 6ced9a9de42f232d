// Local pages made at run time, for test and benchmark programs that build their own
// application on a backend: the same shape as the files the build compiles in.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "framework/assets.hpp"

namespace framework::testing {

class RuntimePages {
 public:
  // Adds a page or script under `path` ("/index.html"); its media type comes from the
  // extension, as for the files the build compiles in.
  void add(std::string path, std::string content);
  // A table over the pages added so far; valid while this object lives and is not added to.
  AssetTable table() const { return AssetTable(files_); }

 private:
  std::deque<std::string> storage_;  // paths, media types and compressed bytes, never moved
  std::vector<EmbeddedFile> files_;
};

// The content security policy source "'sha256-…'" of a script's exact bytes.
std::string sha256_source(std::string_view script);

// The policy of a test page that talks to the bridge: everything from its own origin,
// scripts only from files (plus `script_hash` when not empty), and the bridge's two
// transports for fetches.
std::string bridge_page_policy(std::string_view script_hash);

}  // namespace framework::testing
