/*
 * Serialises installations of one bundle with a file lock and swaps a staged bundle for the
 * installed one by renames. The swap tries an atomic exchange first and falls back to two renames;
 * either way, the folder that left is compared with the one checked earlier. The swap takes no
 * lock itself, so the caller must keep the descriptor from lock_bundle open across it.
 */
#include "swap.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>

#include <cerrno>

namespace framework::updater::detail {
namespace {

constexpr std::string_view kMoveFailed = "Failed to move the new app into place";
constexpr char kAside[] = "previous";

// An inode number can repeat on another file system, so the device must match too.
bool same_folder(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

int system_rename(int from_folder, const char* from, int to_folder, const char* to, unsigned flags) {
  return ::renameat2(from_folder, from, to_folder, to, flags);
}

}  // namespace

Result<UniqueFd> lock_bundle(int parent, const std::string& name, bool create) {
  const std::string lock_name = "." + name + ".lock";
  // The flock belongs to the open file description, so without O_CLOEXEC a program started
  // meanwhile could keep the bundle locked after this descriptor closes.
  const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0);
  UniqueFd lock(::openat(parent, lock_name.c_str(), flags, 0600));
  if (!lock.valid()) return fail(lock_name + ": " + system_message(errno));
  struct stat status {};
  if (::fstat(lock.get(), &status) != 0 || !S_ISREG(status.st_mode)) return fail(lock_name + ": not a regular file");
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return fail(lock_name + ": " + system_message(errno));
  }
  return lock;
}

Result<std::string> only_folder_in(int folder) {
  std::string found;
  int count = 0;
  auto walked = walk_folder(folder, [&](const FolderEntry& entry) -> Result<void> {
    // Only top-level entries count: "App/bin" is skipped, but "README" beside "App" makes the
    // count 2 and the archive is refused.
    if (entry.path.find('/') != std::string::npos) return success();
    ++count;
    if (S_ISDIR(entry.status.st_mode)) found = entry.name;
    return success();
  });
  if (!walked) return walked.failure();
  // A lone regular file gives a count of 1 but leaves `found` empty.
  if (count != 1 || found.empty()) return fail("the update archive must hold one folder, the application's bundle");
  return found;
}

Result<std::string> exchange_into_place(int parent, const std::string& name, const struct stat& checked, int staging,
                                        const std::string& incoming, const RenameAt& rename_at, bool& stranded) {
  stranded = false;
  const RenameAt& rename = rename_at ? rename_at : RenameAt(system_rename);
  struct stat now {};
  if (rename(staging, incoming.c_str(), parent, name.c_str(), RENAME_EXCHANGE) == 0) {
    // What left must be what was checked; anything else goes back where it was.
    if (::fstatat(staging, incoming.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && same_folder(now, checked)) {
      // The exchange left the old bundle under the new one's former name.
      return incoming;
    }
    // Repeating the same exchange undoes it.
    if (rename(staging, incoming.c_str(), parent, name.c_str(), RENAME_EXCHANGE) != 0) {
      stranded = true;
      return fail(std::string(kMoveFailed));
    }
    return fail("the installed bundle changed during the installation");
  }
  // File systems without the exchange: aside, then in, the old one back should that fail.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return fail(system_message(errno));
  // From here until the new bundle moves in, `name` does not exist. RENAME_NOREPLACE fails rather
  // than overwrite an entry already at the destination.
  if (rename(parent, name.c_str(), staging, kAside, RENAME_NOREPLACE) != 0) return fail(system_message(errno));
  if (::fstatat(staging, kAside, &now, AT_SYMLINK_NOFOLLOW) != 0 || !same_folder(now, checked)) {
    (void)rename(staging, kAside, parent, name.c_str(), RENAME_NOREPLACE);
    return fail("the installed bundle changed during the installation");
  }
  if (rename(staging, incoming.c_str(), parent, name.c_str(), RENAME_NOREPLACE) != 0) {
    stranded = rename(staging, kAside, parent, name.c_str(), RENAME_NOREPLACE) != 0;
    return fail(std::string(kMoveFailed));
  }
  return std::string(kAside);
}

// Null times mean now, for both access and modification.
void touch(int parent, const std::string& name) { (void)::utimensat(parent, name.c_str(), nullptr, AT_SYMLINK_NOFOLLOW); }

}  // namespace framework::updater::detail
