/*
 * Opens, lists, reads, walks and removes folder trees relative to open descriptors, one path
 * component per system call. Longer paths are split and each folder is opened through
 * open_folder_at, which refuses links and anything but a plain name; the descriptor it gives is
 * the starting point of the next step. Walking and removal both list a folder completely first,
 * then recurse. Failures carry the text of errno, so errno is read before another call can change
 * it.
 */
#include "folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <random>
#include <system_error>
#include <vector>

#include "framework/files.hpp"

namespace framework::updater::detail {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The names a folder holds, read from a duplicate of its descriptor.
Result<std::vector<std::string>> names_in(int folder) {
  // Opened anew rather than with dup(), which would share the caller's read position and leave a
  // second listing at the end. Once fdopendir succeeds, closedir closes this descriptor too.
  const int copy = ::openat(folder, ".", kFolderFlags);
  if (copy < 0) return fail(system_message(errno));
  DIR* listing = ::fdopendir(copy);
  if (listing == nullptr) {
    const int error = errno;
    ::close(copy);
    return fail(system_message(error));
  }
  std::vector<std::string> names;
  // readdir answers null both at the end and on an error; only an errno cleared before each call
  // tells them apart.
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  const int error = errno;
  ::closedir(listing);
  if (error != 0) return fail(system_message(error));
  return names;
}

Result<void> walk_below(int folder, const std::string& prefix,
                        const std::function<Result<void>(const FolderEntry&)>& visit) {
  auto names = names_in(folder);
  if (!names) return names.failure();
  // An entry that vanished after the listing ends the walk with a failure.
  for (const std::string& name : *names) {
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return fail(system_message(errno));
    const std::string path = prefix.empty() ? name : prefix + "/" + name;
    // The entry refers to locals of this loop, so a visitor must copy what it wants to keep.
    // Visiting before descending lets a refusal stop the walk before the folder is opened.
    if (auto visited = visit(FolderEntry{path, name, status, folder}); !visited) return visited;
    if (S_ISDIR(status.st_mode)) {
      auto inner = open_folder_at(folder, name);
      if (!inner) return inner.failure();
      if (auto walked = walk_below(inner->get(), path, visit); !walked) return walked;
    }
  }
  return success();
}

}  // namespace

std::string system_message(int error) { return std::error_code(error, std::generic_category()).message(); }

Result<UniqueFd> open_folder_at(int parent, const std::string& name) {
  // O_NOFOLLOW guards only the last component: with a slash in the name, a link in the middle
  // would be followed.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return fail("not a plain name: " + name);
  }
  UniqueFd fd(::openat(parent, name.c_str(), kFolderFlags));
  if (!fd.valid()) return fail(system_message(errno));
  return fd;
}

Result<UniqueFd> open_folder(const std::filesystem::path& path) {
  if (!path.is_absolute()) return fail("not an absolute path: " + path.string());
  UniqueFd current(::open("/", kFolderFlags));
  if (!current.valid()) return fail(system_message(errno));
  for (const auto& component : path.relative_path()) {
    if (component.empty()) continue;  // a trailing separator
    auto next = open_folder_at(current.get(), component.string());
    if (!next) return next.failure();
    current = std::move(*next);
  }
  return current;
}

Result<UniqueFd> open_file_at(int root, std::string_view relative) {
  UniqueFd folder(::openat(root, ".", kFolderFlags));
  if (!folder.valid()) return fail(system_message(errno));
  std::string name;
  // For "bin/app" this opens "bin", then leaves with "app" as the name. An empty component, as in
  // "a//b" or after a leading slash, is refused by open_folder_at.
  for (;;) {
    const std::size_t slash = relative.find('/');
    name = std::string(relative.substr(0, slash));
    if (slash == std::string_view::npos) break;
    auto next = open_folder_at(folder.get(), name);
    if (!next) return next.failure();
    folder = std::move(*next);
    relative.remove_prefix(slash + 1);
  }
  // The last component never passes through open_folder_at, so it needs its own check.
  if (name.empty() || name == "." || name == "..") return fail("not a plain name: " + name);
  UniqueFd file(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) return fail(system_message(errno));
  return file;
}

Result<std::string> read_file_at(int root, std::string_view relative, std::size_t max_bytes) {
  auto file = open_file_at(root, relative);
  if (!file) return file.failure();
  return files::read_small_regular_file(file->get(), max_bytes);
}

Result<void> walk_folder(int root, const std::function<Result<void>(const FolderEntry&)>& visit) {
  return walk_below(root, "", visit);
}

Result<void> remove_tree_at(int parent, const std::string& name) {
  struct stat status {};
  if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    // Already gone counts as removed, also for entries that vanish during the recursion.
    return errno == ENOENT ? success() : fail(system_message(errno));
  }
  if (S_ISDIR(status.st_mode)) {
    // Its owner may always open a read-only folder up again, and must, to empty it.
    if ((status.st_mode & S_IRWXU) != S_IRWXU) (void)::fchmodat(parent, name.c_str(), status.st_mode | S_IRWXU, 0);
    auto folder = open_folder_at(parent, name);
    if (!folder) return folder.failure();
    auto names = names_in(folder->get());
    if (!names) return names.failure();
    for (const std::string& inner : *names) {
      if (auto removed = remove_tree_at(folder->get(), inner); !removed) return removed;
    }
    // Works only on an empty folder, so an entry added since the listing makes the removal fail.
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) return fail(system_message(errno));
    return success();
  }
  // A link is itself removed; its target stays.
  if (::unlinkat(parent, name.c_str(), 0) != 0) return fail(system_message(errno));
  return success();
}

Result<std::pair<std::string, UniqueFd>> make_private_folder_at(int parent, const std::string& prefix) {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string name = prefix;
    std::uint64_t bits = generator();
    // Ten base-36 digits, lowest first, need about 52 of the 64 bits: 37 would give "1100000000".
    for (int i = 0; i < 10; ++i, bits /= 36) name += kDigits[bits % 36];
    if (::mkdirat(parent, name.c_str(), 0700) == 0) {
      auto fd = open_folder_at(parent, name);
      if (!fd) return fd.failure();
      return std::pair<std::string, UniqueFd>(std::move(name), std::move(*fd));
    }
    // Only a taken name is worth another draw; other errors would just repeat.
    if (errno != EEXIST) return fail(system_message(errno));
  }
  return fail(system_message(EEXIST));
}

}  // namespace framework::updater::detail
