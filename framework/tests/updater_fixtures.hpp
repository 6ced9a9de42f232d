// Shared fixtures of the updater tests: the real `minisign` tool, tar.gz archives built on
// the spot, base64.
#pragma once

#include <filesystem>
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

}  // namespace updater_test
