// Shared fixtures of the updater tests: the real `minisign` tool, tar.gz archives built on
// the spot, base64, bundles laid out on real folders.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace updater_test {

// Standard base64 with padding, and back; unbase64 throws std::runtime_error on text that
// is not base64.
std::string base64(std::string_view bytes);
std::string unbase64(std::string_view text);

// A minisign key pair made by the real tool, without a password, inside `directory`.
class MinisignKey {
 public:
  explicit MinisignKey(std::filesystem::path directory);
  // An existing pair (a build's development key); `directory` holds what signing writes.
  MinisignKey(std::filesystem::path directory, std::filesystem::path public_key, std::filesystem::path secret_key);

  // base64 of the public-key file, as the updater configuration carries it.
  std::string pubkey_base64() const;

  // base64 of the signature file the tool writes for `data` with this trusted comment.
  std::string sign(std::string_view data, const std::string& trusted_comment, bool legacy = false) const;

 private:
  std::filesystem::path directory_;
  std::filesystem::path public_key_;
  std::filesystem::path secret_key_;
};

struct TarEntry {
  enum class Kind { file, directory, symlink, hardlink, fifo };
  std::string path;
  Kind kind = Kind::file;
  std::string content;  // files
  std::string target;   // links
  unsigned mode = 0;    // files and directories; 0 = 0755
};

// A gzip-compressed tar (POSIX ustar/pax) holding `entries` exactly as given, hostile
// names included.
std::string make_tar_gz(const std::vector<TarEntry>& entries);

// Every path below `root`, relative to it, sorted; symbolic links are listed, not followed.
std::vector<std::string> list_tree(const std::filesystem::path& root);

// A bundle's files: path below the bundle -> content.
using BundleFiles = std::map<std::string, std::string>;

// The list of `files` a bundle carries: one "<SHA-256 in hex>  <path>" line each.
std::string list_of(const BundleFiles& files);

// Lays out a bundle at `folder` as the install rules do: its files, executable, and their
// list at `list_path` below it.
void lay_out(const std::filesystem::path& folder, const BundleFiles& files, const std::filesystem::path& list_path);

// A release archive of `files` under the one folder `top`, listed at `list_path`, then `extra`.
std::string release(const std::string& top, const BundleFiles& files, const std::filesystem::path& list_path,
                    std::vector<TarEntry> extra = {});

// Everything below `root`: path, then digest or link target, owner and mode, so that
// "unchanged" means it.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root);

// The names in `parent`, sorted: what lies beside a bundle once an installation has ended.
std::vector<std::string> beside(const std::filesystem::path& parent);

}  // namespace updater_test
