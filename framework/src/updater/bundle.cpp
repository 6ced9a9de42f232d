/*
 * Holds a bundle folder against the list of files it carries, where each line is a digest, two
 * spaces and a path. Both checks read that list into a Survey and then walk the folder for entries
 * the list does not account for. The check of a new bundle goes on to hash each listed file, while
 * the check of an installed one stops at names and kinds. The work is done from an open folder
 * descriptor; the overloads that take a path open the folder and pass its descriptor on.
 */
#include "framework/updater/bundle.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>

#include <map>
#include <set>

#include "linux/folder.hpp"

namespace framework::updater {
namespace {

using detail::UniqueFd;

// A list is a few kilobytes; a cap keeps a hostile one from filling memory.
constexpr std::size_t kMaxListBytes = 1 << 20;

// Accepts "bin/app" and refuses "/bin/app", "bin/", "a//b" and "a/../b". A listed path therefore
// stays beneath the bundle and has one spelling, which matters because paths are later compared as
// plain strings.
bool plain_relative(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return false;
    // The last part has no slash after it. Without this break, `npos + 1` would wrap to 0, nothing
    // would be removed and the loop would not end.
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return true;
}

// Only lower case passes, since `check_new_bundle` compares digests as strings and
// `sodium_bin2hex` writes lower case.
bool lower_hex(std::string_view text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// What a bundle's walk found, held against its list.
struct Survey {
  std::map<std::string, std::string> listed;  // path -> digest
  std::set<std::string> folders;              // every folder above a listed file
  std::string list_path;

  // Fills all three members, so it must succeed before `nothing_unnamed` is asked.
  Result<void> read(int bundle, const BundleLayout& layout) {
    list_path = layout.file_list.generic_string();
    auto text = detail::read_file_at(bundle, list_path, kMaxListBytes);
    if (!text) return fail("no list of its files (" + list_path + ": " + text.error() + ")");
    auto files = parse_file_list(*text);
    if (!files) return fail("its list of files is damaged: " + files.error());
    for (auto& file : *files) {
      // For "share/icons/app.png" this adds "share" and "share/icons"; a file at the top adds
      // nothing.
      for (std::size_t slash = file.path.find('/'); slash != std::string::npos; slash = file.path.find('/', slash + 1)) {
        folders.insert(file.path.substr(0, slash));
      }
      // The path is moved away here, so its folders have to be collected first. No entry is
      // dropped as a repeat, because `parse_file_list` has refused those.
      listed.emplace(std::move(file.path), std::move(file.sha256));
    }
    // The list need not name itself, so the folders above it are added separately; otherwise the
    // walk would refuse them.
    for (std::size_t slash = list_path.find('/'); slash != std::string::npos; slash = list_path.find('/', slash + 1)) {
      folders.insert(list_path.substr(0, slash));
    }
    if (!listed.contains("bin/" + layout.program)) return fail("its list does not name bin/" + layout.program);
    return success();
  }

  // Every entry must be a listed file, the list, or a folder leading to one.
  Result<void> nothing_unnamed(int bundle) const {
    // Anything that is neither a folder nor a regular file is refused even under a listed name,
    // and so is a folder with no listed file below it. Listed files that are absent do not show up
    // in a walk.
    return detail::walk_folder(bundle, [&](const detail::FolderEntry& entry) -> Result<void> {
      if (S_ISDIR(entry.status.st_mode) && folders.contains(entry.path)) return success();
      if (S_ISREG(entry.status.st_mode) && (listed.contains(entry.path) || entry.path == list_path)) return success();
      return fail("it holds " + entry.path + ", which is not one of its files");
    });
  }
};

// The digest of the listed file at `path`, reached without following a link; `status` is
// filled with what it is.
Result<std::string> digest_at(int bundle, const std::string& path, struct stat& status) {
  auto opened = detail::open_file_at(bundle, path);
  if (!opened) return opened.failure();
  const UniqueFd file = std::move(*opened);
  // The status comes from the open descriptor, so the kind, the mode and the hashed bytes all
  // belong to the same file.
  if (::fstat(file.get(), &status) != 0) return fail(detail::system_message(errno));
  if (!S_ISREG(status.st_mode)) return fail("not a regular file");
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  unsigned char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(detail::system_message(errno));
    }
    if (got == 0) break;
    crypto_hash_sha256_update(&state, buffer, static_cast<unsigned long long>(got));
  }
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  // Two characters for each of the 32 bytes and one for the closing NUL, 65 in all.
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return std::string(hex);
}

// The folder is open only while `check` runs, so `check` must not keep the descriptor.
template <class Check>
Result<void> with_folder(const std::filesystem::path& path, Check check) {
  auto folder = detail::open_folder(path);
  if (!folder) return fail(path.string() + ": " + folder.error());
  return check(folder->get());
}

}  // namespace

// Stops at the first bad line. Blank lines are skipped but still counted, so the number in a
// message is the one an editor shows. Empty text gives an empty list, not a failure.
Result<std::vector<ListedFile>> parse_file_list(std::string_view text) {
  std::vector<ListedFile> files;
  // These views point into the caller's bytes, which stay put: `remove_prefix` moves only the
  // view.
  std::set<std::string_view> seen;
  std::size_t line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty()) continue;
    const std::string_view digest = line.substr(0, 64);
    // 64 digits, two spaces and at least one character of path make 67. The length is tested first
    // because `substr(66)` throws on a line shorter than that.
    if (line.size() < 67 || !lower_hex(digest) || line.substr(64, 2) != "  " || !plain_relative(line.substr(66))) {
      return fail("line " + std::to_string(line_number) + " is not a digest and a path");
    }
    const std::string_view path = line.substr(66);
    if (!seen.insert(path).second) return fail("line " + std::to_string(line_number) + " names a file again");
    files.push_back({std::string(path), std::string(digest)});
  }
  return files;
}

// Gives the same lower-case form as `digest_at`, for bytes already in memory.
std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

Result<void> check_installed_bundle(int bundle, const BundleLayout& layout) {
  Survey survey;
  auto known = survey.read(bundle, layout);
  if (known) known = survey.nothing_unnamed(bundle);
  if (!known) return fail(layout.not_own_bundle + " (" + known.error() + ")");
  return success();
}

Result<void> check_installed_bundle(const std::filesystem::path& bundle, const BundleLayout& layout) {
  return with_folder(bundle, [&](int fd) { return check_installed_bundle(fd, layout); });
}

Result<void> check_new_bundle(int bundle, const BundleLayout& layout) {
  Survey survey;
  if (auto known = survey.read(bundle, layout); !known) return fail("the new bundle has " + known.error());
  if (auto clean = survey.nothing_unnamed(bundle); !clean) return fail("the new bundle is not whole: " + clean.error());
  // This pass finds what the walk cannot: a listed file that is missing, or one whose content
  // differs.
  for (const auto& [path, expected] : survey.listed) {
    struct stat status {};
    auto digest = digest_at(bundle, path, status);
    if (!digest) return fail("the new bundle lacks " + path + ": " + digest.error());
    if (*digest != expected) return fail("the new bundle's " + path + " is not the file its list names");
    // `status` was filled by `digest_at` for this very file. Only the owner's execute bit counts.
    if (path == "bin/" + layout.program && (status.st_mode & S_IXUSR) == 0) {
      return fail("the new bundle's program bin/" + layout.program + " is not executable");
    }
  }
  return success();
}

Result<void> check_new_bundle(const std::filesystem::path& bundle, const BundleLayout& layout) {
  return with_folder(bundle, [&](int fd) { return check_new_bundle(fd, layout); });
}

}  // namespace framework::updater
