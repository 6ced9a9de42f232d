// A bundle knows itself: when it is laid out, it receives the list of its own files. An
// update replaces only a folder that this list proves to be the program's own, never a
// shared prefix (~/.local, /usr/local) that happens to hold the program among others.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.hpp"

namespace framework::updater {

// What marks a bundle of one program.
struct BundleLayout {
  std::string program;               // the bundle holds it as "bin/<program>"
  std::filesystem::path file_list;   // below the bundle, e.g. "share/<identifier>/files"
  // The failure told when the folder is not a bundle of its own: what the user must do.
  std::string not_own_bundle =
      "the program is not installed in a folder of its own and must be updated the way it was installed";
};

// One line of the list: the SHA-256 of the file's bytes in lower-case hexadecimal, two
// spaces, and its path below the bundle ("bin/app"); the list does not name itself.
struct ListedFile {
  std::string path;
  std::string sha256;
};

// Reads a list. Fails on a line that is not a digest and a plain relative path (no empty,
// "." or ".." component), or a path given twice. Pure.
Result<std::vector<ListedFile>> parse_file_list(std::string_view text);

// The digest of `bytes` as the list writes it. Pure.
std::string sha256_hex(std::string_view bytes);

// The folder an update may replace: it holds a list naming "bin/<program>", and nothing
// but the files the list names, the list itself and the folders above them (digests are
// not compared: a file changed in place is still the program's own). Fails with
// `layout.not_own_bundle` followed by what was found. `bundle` is an open folder
// descriptor. Blocks; any thread.
Result<void> check_installed_bundle(int bundle, const BundleLayout& layout);
Result<void> check_installed_bundle(const std::filesystem::path& bundle, const BundleLayout& layout);

// A bundle about to be installed: the same, and every listed file is there with its digest,
// "bin/<program>" executable by its owner. Fails with a text saying what is wrong. Blocks.
Result<void> check_new_bundle(int bundle, const BundleLayout& layout);
Result<void> check_new_bundle(const std::filesystem::path& bundle, const BundleLayout& layout);

}  // namespace framework::updater
