/*
 * Makes the inputs the updater tests work with and takes the readings they compare afterwards.
 * Signing goes through the external minisign program: the data is written to a file, the tool
 * signs it, and the signature file comes back as base64. A release starts as a map from path to
 * content, which list_of hashes into a list and make_tar_gz writes to memory. lay_out puts the
 * same map and list on disk, so a folder and an archive made from one map agree. Failures of the
 * tool or of archive writing are thrown as std::runtime_error.
 */
#include "updater_fixtures.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <utility>

#include "files.hpp"
#include "process.hpp"

namespace updater_test {
namespace fs = std::filesystem;
using test_support::read_file;
using test_support::run;
using test_support::write_file;

std::string base64(std::string_view bytes) {
  // The length libsodium reports counts the terminating NUL: 3 bytes give 5, of which 4 characters
  // are kept.
  const std::size_t size = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(size, '\0');
  sodium_bin2base64(out.data(), size, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(size - 1);  // the terminating NUL
  return out;
}

std::string unbase64(std::string_view text) {
  std::string bytes(text.size(), '\0');  // never longer than its text
  std::size_t length = 0;
  // With no characters to ignore and no end pointer, a space, a line break or leftover text makes
  // the call fail instead of decoding only the first part.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                        nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw std::runtime_error("not base64: " + std::string(text));
  }
  // Padding and the 4-to-3 ratio leave the buffer too long: "QQ==" fills 1 of its 4 bytes.
  bytes.resize(length);
  return bytes;
}

// The parameter is moved from first, so the key paths are built from directory_; this relies on
// directory_ being declared before them in the class.
MinisignKey::MinisignKey(fs::path directory)
    : directory_(std::move(directory)), public_key_(directory_ / "key.pub"), secret_key_(directory_ / "key.sec") {
  // -W keeps the tool from asking for a password, which a test run could not answer, and -f lets
  // it overwrite a pair already there.
  const auto made = run({"minisign", "-G", "-W", "-f", "-p", public_key_.string(), "-s", secret_key_.string()});
  if (made.status != 0) throw std::runtime_error("minisign -G failed: " + made.output);
}

MinisignKey::MinisignKey(fs::path directory, fs::path public_key, fs::path secret_key)
    : directory_(std::move(directory)), public_key_(std::move(public_key)), secret_key_(std::move(secret_key)) {}

std::string MinisignKey::pubkey_base64() const { return base64(read_file(public_key_)); }

// Although const, this writes two files with fixed names in directory_. Each call replaces those
// of the one before, so calls sharing a directory must not overlap.
std::string MinisignKey::sign(std::string_view data, const std::string& trusted_comment, bool legacy) const {
  const fs::path file = directory_ / "signed-data";
  const fs::path signature = directory_ / "signed-data.minisig";
  write_file(file, data);
  std::vector<std::string> argv{"minisign", "-S", "-s", secret_key_.string(), "-m", file.string(),
                                "-x", signature.string(), "-t", trusted_comment};
  if (legacy) argv.push_back("-l");
  const auto signed_result = run(argv);
  if (signed_result.status != 0) throw std::runtime_error("minisign -S failed: " + signed_result.output);
  return base64(read_file(signature));
}

// The order follows libarchive's rules: format and filter before opening, then a header and its
// data for each entry, then the close.
std::string make_tar_gz(const std::vector<TarEntry>& entries) {
  std::unique_ptr<struct archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
  archive_write_set_format_pax_restricted(writer.get());
  archive_write_add_filter_gzip(writer.get());
  archive_write_set_bytes_in_last_block(writer.get(), 1);  // no zero padding after the gzip stream
  std::string out;
  // It captures nothing, so that it converts to the C callback type; the string arrives through
  // the data pointer. Returning the full length tells libarchive that the whole block was taken.
  const auto append = [](struct archive*, void* data, const void* buffer, size_t length) -> la_ssize_t {
    static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
  };
  if (archive_write_open2(writer.get(), &out, nullptr, append, nullptr, nullptr) != ARCHIVE_OK) {
    throw std::runtime_error("archive_write_open2 failed");
  }
  for (const auto& item : entries) {
    std::unique_ptr<struct archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_copy_pathname(entry.get(), item.path.c_str());
    // One fixed time keeps the headers from depending on when the test runs.
    archive_entry_set_mtime(entry.get(), 1700000000, 0);
    switch (item.kind) {
      case TarEntry::Kind::file:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        // As 0 stands for the default, an entry cannot ask for a mode of 0000.
        archive_entry_set_perm(entry.get(), item.mode != 0 ? item.mode : 0755);
        // The tar header carries the size, so it has to be set before the data is written.
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.content.size()));
        break;
      case TarEntry::Kind::directory:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        archive_entry_set_perm(entry.get(), item.mode != 0 ? item.mode : 0755);
        break;
      case TarEntry::Kind::symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_perm(entry.get(), 0777);
        archive_entry_copy_symlink(entry.get(), item.target.c_str());
        break;
      case TarEntry::Kind::hardlink:
        // A hard link is a regular file to libarchive; the link target set below is what makes it
        // a link.
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_copy_hardlink(entry.get(), item.target.c_str());
        break;
      case TarEntry::Kind::fifo:
        archive_entry_set_filetype(entry.get(), AE_IFIFO);
        archive_entry_set_perm(entry.get(), 0644);
        break;
    }
    // Even a mere warning from libarchive stops here, so no entry is silently stored differently
    // from what the test asked.
    if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK) {
      throw std::runtime_error(std::string("archive_write_header: ") + archive_error_string(writer.get()));
    }
    if (!item.content.empty() &&
        archive_write_data(writer.get(), item.content.data(), item.content.size()) < 0) {
      throw std::runtime_error("archive_write_data failed");
    }
  }
  // Closing writes the end of the tar and of the gzip stream, so the bytes in out are complete
  // only after it.
  if (archive_write_close(writer.get()) != ARCHIVE_OK) throw std::runtime_error("archive_write_close failed");
  return out;
}

std::vector<std::string> list_tree(const fs::path& root) {
  std::vector<std::string> paths;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    paths.push_back(it->path().lexically_relative(root).string());
  }
  // Directory iteration has no set order, so sorting is what makes two listings comparable.
  std::sort(paths.begin(), paths.end());
  return paths;
}

namespace {

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::string hex;
  for (unsigned char byte : digest) {
    char pair[3];
    // Two digits with a leading zero, so byte 10 gives "0a" and each digest has 64 characters.
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

}  // namespace

std::string list_of(const BundleFiles& files) {
  std::string text;
  // The map yields its paths in order, so equal files give equal text, and no files give an empty
  // list.
  for (const auto& [path, content] : files) text += sha256_hex(content) + "  " + path + "\n";
  return text;
}

void lay_out(const fs::path& folder, const BundleFiles& files, const fs::path& list_path) {
  for (const auto& [path, content] : files) {
    test_support::write_file(folder / path, content);
    // This adds up to 0755, the mode that make_tar_gz gives by default; the list written below is
    // not changed this way.
    fs::permissions(folder / path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
  }
  test_support::write_file(folder / list_path, list_of(files));
}

std::string release(const std::string& top, const BundleFiles& files, const fs::path& list_path,
                    std::vector<TarEntry> extra) {
  std::vector<TarEntry> entries{{top + "/", TarEntry::Kind::directory, "", ""}};
  for (const auto& [path, content] : files) entries.push_back({top + "/" + path, TarEntry::Kind::file, content, ""});
  // The list covers only `files`. What comes in `extra` is in the archive but not named by the
  // list, which is how tests add strays.
  entries.push_back({top + "/" + list_path.generic_string(), TarEntry::Kind::file, list_of(files), "", 0644});
  for (auto& entry : extra) entries.push_back(std::move(entry));
  return make_tar_gz(entries);
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> seen;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    // Neither this nor lstat follows a link, so a link is recorded as itself, with its own owner
    // and mode.
    const auto status = it->symlink_status();
    const std::string path = fs::relative(it->path(), root).generic_string();
    struct stat raw {};
    ::lstat(it->path().c_str(), &raw);
    // The mode is the whole of st_mode in decimal, type bits included: a regular file with 0755
    // reads 33261.
    const std::string owner = " uid " + std::to_string(raw.st_uid) + " mode " + std::to_string(raw.st_mode);
    if (fs::is_symlink(status)) {
      seen[path] = "-> " + fs::read_symlink(it->path()).string() + owner;
    } else if (fs::is_regular_file(status)) {
      seen[path] = sha256_hex(test_support::read_file(it->path())) + owner;
    } else {
      // A fifo would land here too, but the type bits in the mode still tell it from a folder.
      seen[path] = "folder" + owner;
    }
  }
  return seen;
}

std::vector<std::string> beside(const fs::path& parent) {
  std::vector<std::string> names;
  // Only direct children are named, hidden ones included, so a leftover lock file shows up.
  for (const auto& entry : fs::directory_iterator(parent)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace updater_test
