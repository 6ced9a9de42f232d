// A bundle's list of its own files: what parses is a list of plain relative paths, each
// once, and writes back to a text that parses to the same list.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "framework/updater/bundle.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto files = framework::updater::parse_file_list(input);
  if (!files) return 0;
  std::string again;
  std::set<std::string> paths;
  for (const auto& file : *files) {
    const std::string& path = file.path;
    if (path.empty() || path.front() == '/' || path.back() == '/' || path.find("//") != std::string::npos ||
        path == "." || path == ".." || path.starts_with("./") || path.starts_with("../") ||
        path.find("/./") != std::string::npos || path.find("/../") != std::string::npos || path.ends_with("/.") ||
        path.ends_with("/..") || path.find('\n') != std::string::npos || !paths.insert(path).second) {
      __builtin_trap();
    }
    if (file.sha256.size() != 64 || file.sha256.find_first_not_of("0123456789abcdef") != std::string::npos) {
      __builtin_trap();
    }
    again += file.sha256 + "  " + path + "\n";
  }
  auto reread = framework::updater::parse_file_list(again);
  if (!reread || reread->size() != files->size()) __builtin_trap();
  for (std::size_t i = 0; i < files->size(); ++i) {
    if ((*reread)[i].path != (*files)[i].path || (*reread)[i].sha256 != (*files)[i].sha256) __builtin_trap();
  }
  return 0;
}
