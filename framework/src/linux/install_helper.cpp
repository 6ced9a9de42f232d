// The installation with the administrator's rights. This program runs as root on behalf of
// a user, so everything the user gives it (arguments, the archive file, the environment
// but for the caller's identity that pkexec sets) is checked as if written by an attacker:
// the bundle comes from the helper's own location, the archive is read once with the
// caller's rights and verified with the built-in key, and every path is opened without
// following links, below folders only root may change.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "framework/updater/archive.hpp"
#include "framework/updater/install.hpp"
#include "framework/updater/semver.hpp"
#include "framework/updater/signature.hpp"
#include "swap.hpp"

namespace framework::updater {
namespace fs = std::filesystem;
using detail::UniqueFd;

namespace {

// Writable only by root: owned by root, and not writable by group or others unless the
// sticky bit keeps others from renaming what root owns in it (as in /tmp).
bool only_root_may_change(const struct stat& status, bool sticky_allowed) {
  if (status.st_uid != 0) return false;
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
  return sticky_allowed && S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0;
}

// Opens `path` from "/" without following links, each folder on the way one only root may
// change, so that nobody can move anything below it while the helper works.
Result<UniqueFd> open_trusted_folder(const fs::path& path) {
  UniqueFd current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!current.valid()) return fail(detail::system_message(errno));
  for (const auto& component : path.relative_path()) {
    if (component.empty()) continue;
    struct stat status {};
    if (::fstat(current.get(), &status) != 0) return fail(detail::system_message(errno));
    if (!only_root_may_change(status, true)) return fail(path.string() + " lies in a folder others may change");
    auto next = detail::open_folder_at(current.get(), component.string());
    if (!next) return fail(path.string() + ": " + next.error());
    current = std::move(*next);
  }
  struct stat status {};
  if (::fstat(current.get(), &status) != 0) return fail(detail::system_message(errno));
  if (!only_root_may_change(status, false)) return fail(path.string() + " is a folder others may change");
  return current;
}

// The identity of the user pkexec runs this for, if any.
std::optional<uid_t> caller_uid() {
  const char* text = std::getenv("PKEXEC_UID");
  if (text == nullptr) return std::nullopt;
  const std::string_view digits = text;
  unsigned long value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() || value > 0x7fffffffUL) {
    return static_cast<uid_t>(-1);  // unreadable: reading then fails rather than runs as root
  }
  return static_cast<uid_t>(value);
}

// Reads the caller's archive into memory in a child process that has taken the caller's
// identity: the helper never reads, as root, a file the caller could not read.
Result<std::string> read_as_caller(const std::string& path, std::size_t max_bytes) {
  const std::optional<uid_t> uid = caller_uid();
  gid_t gid = 0;
  if (uid) {
    const struct passwd* entry = *uid == static_cast<uid_t>(-1) ? nullptr : ::getpwuid(*uid);
    if (entry == nullptr) return fail("the user who asked for the installation is unknown");
    gid = entry->pw_gid;
  }
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail(detail::system_message(errno));
  UniqueFd reading(pipe_fds[0]);
  UniqueFd writing(pipe_fds[1]);
  const pid_t child = ::fork();
  if (child < 0) return fail(detail::system_message(errno));
  if (child == 0) {
    reading.reset();
    if (uid && (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(*uid, *uid, *uid) != 0)) {
      ::_exit(3);
    }
    const int file = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat status {};
    if (file < 0 || ::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) ::_exit(4);
    if (static_cast<std::size_t>(status.st_size) > max_bytes) ::_exit(5);
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(file, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) ::_exit(4);
      if (got == 0) ::_exit(0);
      for (ssize_t sent = 0; sent < got;) {
        const ssize_t n = ::write(writing.get(), buffer + sent, static_cast<std::size_t>(got - sent));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ::_exit(6);
        sent += n;
      }
    }
  }
  writing.reset();
  std::string bytes;
  char buffer[65536];
  bool too_large = false;
  for (;;) {
    const ssize_t got = ::read(reading.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (bytes.size() > max_bytes) {
      too_large = true;
      ::kill(child, SIGKILL);
      break;
    }
  }
  reading.reset();
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (too_large || code == 5) return fail("the update archive is larger than the allowed size");
  if (code != 0) return fail("the update archive could not be read with the rights of the user who asked for it");
  return bytes;
}

// Gives every entry of the unpacked bundle to root and takes away setuid, setgid and
// group/other write. Only files and folders may be there (the bundle check refuses the rest).
Result<void> make_root_own(int folder) {
  auto clean = [](int fd, const struct stat& status) -> Result<void> {
    if (::fchown(fd, 0, 0) != 0) return fail(detail::system_message(errno));
    const mode_t mode = status.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID | S_IWGRP | S_IWOTH);
    if (::fchmod(fd, mode) != 0) return fail(detail::system_message(errno));
    return success();
  };
  struct stat top {};
  if (::fstat(folder, &top) != 0) return fail(detail::system_message(errno));
  if (auto done = clean(folder, top); !done) return done;
  return detail::walk_folder(folder, [&](const detail::FolderEntry& entry) -> Result<void> {
    if (!S_ISREG(entry.status.st_mode) && !S_ISDIR(entry.status.st_mode)) {
      return fail("the new bundle holds " + entry.path + ", which is neither a file nor a folder");
    }
    UniqueFd fd(::openat(entry.parent, entry.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status {};
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0) return fail(detail::system_message(errno));
    if (status.st_ino != entry.status.st_ino || status.st_dev != entry.status.st_dev) {
      return fail("the new bundle changed while it was checked");
    }
    return clean(fd.get(), status);
  });
}

// Where the helper lies, "<bundle>/libexec/<helper>", as the kernel resolved it when it
// started this program; `status` receives what the running file is.
struct Location {
  fs::path bundle;
  std::string helper;
  struct stat status {};
};

Result<Location> own_location() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  Location where;
  if (error || !self.is_absolute() || self.parent_path().filename() != "libexec" ||
      self.parent_path().parent_path() == self.root_path() || ::stat("/proc/self/exe", &where.status) != 0) {
    return fail("the helper does not lie in the libexec folder of a bundle");
  }
  where.bundle = self.parent_path().parent_path();
  where.helper = self.filename().string();
  return where;
}

// The bundle's own folder and its libexec folder only root may change, holding this very
// helper: a copy run from elsewhere installs nothing.
Result<void> check_helper_home(int bundle, const Location& where) {
  auto libexec = detail::open_folder_at(bundle, "libexec");
  struct stat bundle_status {};
  struct stat libexec_status {};
  struct stat helper {};
  const bool trusted = libexec && ::fstat(bundle, &bundle_status) == 0 && ::fstat(libexec->get(), &libexec_status) == 0 &&
                       ::fstatat(libexec->get(), where.helper.c_str(), &helper, AT_SYMLINK_NOFOLLOW) == 0 &&
                       helper.st_ino == where.status.st_ino && helper.st_dev == where.status.st_dev &&
                       only_root_may_change(bundle_status, false) && only_root_may_change(libexec_status, false) &&
                       only_root_may_change(helper, false);
  if (!trusted) return fail(where.bundle.string() + " is not a bundle only the administrator may change");
  return success();
}

Result<void> install_as_administrator(const HelperIdentity& identity, const std::string& archive_path,
                                      const std::string& signature, const std::string& announced) {
  auto where = own_location();
  if (!where) return where.failure();
  const std::string name = where->bundle.filename().string();
  auto parent = open_trusted_folder(where->bundle.parent_path());
  if (!parent) return parent.failure();
  auto installed = detail::open_folder_at(parent->get(), name);
  if (!installed) return fail(where->bundle.string() + ": " + installed.error());
  if (auto home = check_helper_home(installed->get(), *where); !home) return home;

  auto archive = read_as_caller(archive_path, identity.max_archive_bytes);
  if (!archive) return archive.failure();
  if (auto verified = verify_update(*archive, identity.pubkey, signature, announced, true); !verified) return verified;
  auto offered = Version::parse(announced);
  auto own = Version::parse(identity.version);
  if (!offered || !own) return fail("invalid version: " + announced);
  if (!(*offered > *own)) return fail("version " + announced + " is not newer than the installed " + identity.version);

  auto lock = detail::lock_bundle(parent->get(), name);
  if (!lock) return lock.failure();
  installed = detail::open_folder_at(parent->get(), name);
  if (!installed) return installed.failure();
  if (auto own_files = check_installed_bundle(installed->get(), identity.layout); !own_files) return own_files;
  struct stat checked {};
  if (::fstat(installed->get(), &checked) != 0) return fail(detail::system_message(errno));

  auto staging = detail::make_private_folder_at(parent->get(), "." + name + "-update-");
  if (!staging) return staging.failure();
  const std::string& staging_name = staging->first;
  const int staging_fd = staging->second.get();
  bool stranded = false;
  auto done = [&]() -> Result<void> {
    // Unpacked through the held descriptor: no path above it is read again.
    if (::fchdir(staging_fd) != 0) return fail(detail::system_message(errno));
    auto unpacked = unpack_tar_gz_into(*archive, ".");
    (void)::chdir("/");
    if (!unpacked) return unpacked;
    auto incoming = detail::only_folder_in(staging_fd);
    if (!incoming) return incoming.failure();
    auto incoming_folder = detail::open_folder_at(staging_fd, *incoming);
    if (!incoming_folder) return incoming_folder.failure();
    if (auto owned = make_root_own(incoming_folder->get()); !owned) return owned;
    if (auto whole = check_new_bundle(incoming_folder->get(), identity.layout); !whole) return whole;
    auto exchanged = detail::exchange_into_place(parent->get(), name, checked, staging_fd, *incoming, {}, stranded);
    if (!exchanged) return exchanged.failure();
    detail::touch(parent->get(), name);
    return success();
  }();
  if (!stranded) (void)detail::remove_tree_at(parent->get(), staging_name);
  return done;
}

}  // namespace

int run_install_helper(const HelperIdentity& identity, int argc, char** argv) {
  ::umask(022);
  if (argc != 4) {
    std::cerr << "usage: " << (argc > 0 ? argv[0] : "helper") << " ARCHIVE SIGNATURE VERSION\n";
    return 2;
  }
  if (::geteuid() != 0) {
    std::cerr << "this helper installs with the administrator's rights and must be run through pkexec\n";
    return 2;
  }
  if (auto installed = install_as_administrator(identity, argv[1], argv[2], argv[3]); !installed) {
    std::cerr << installed.error() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace framework::updater
