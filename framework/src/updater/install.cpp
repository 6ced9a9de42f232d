// The installation as the user: the bundle replaced in place when the user may, else the
// privileged helper asked to do it.
#include "framework/updater/install.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "framework/updater/archive.hpp"
#include "linux/swap.hpp"

extern char** environ;

namespace framework::updater {
namespace fs = std::filesystem;
using detail::UniqueFd;

const std::string_view kInstallationUnderWay = "another installation of this program is under way";

namespace {

constexpr std::string_view kNoBundle = "Failed to determine updater package extract path.";
constexpr std::string_view kAuthentication = "Authentication failed or was cancelled";

// One installation of this process at a time: a second one is told, not queued, since the
// first ends with a restart.
std::mutex installation_turn;

struct ChildOutcome {
  int status = -1;     // exit status, or -1 when it could not run or was killed
  std::string errors;  // what it wrote on standard error
};

// Runs `argv` (no shell: each argument stays one argument) and waits for it.
ChildOutcome run(const std::vector<std::string>& argv) {
  ChildOutcome outcome;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return outcome;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    outcome.errors = std::strerror(spawned);
    return outcome;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n > 0) {
      outcome.errors.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  return outcome;
}

std::string last_line(const std::string& text) {
  const std::size_t end = text.find_last_not_of("\n\r ");
  if (end == std::string::npos) return {};
  const std::size_t start = text.rfind('\n', end);
  const std::size_t from = start == std::string::npos ? 0 : start + 1;
  return text.substr(from, end - from + 1);
}

// The archive handed to the helper: a private file that goes when this does.
class Handover {
 public:
  static Result<Handover> write(const fs::path& folder, std::string_view bytes) {
    std::error_code error;
    const fs::path where = folder.empty() ? fs::temp_directory_path(error) : folder;
    if (error) return fail(error.message());
    std::string pattern = (where / "update-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    UniqueFd fd(::mkostemp(buffer.data(), O_CLOEXEC));  // mode 0600
    if (!fd.valid()) return fail(detail::system_message(errno));
    Handover handover(fs::path(buffer.data()));
    for (std::string_view rest = bytes; !rest.empty();) {
      const ssize_t written = ::write(fd.get(), rest.data(), rest.size());
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return fail(detail::system_message(errno));
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
    if (const int closed = fd.close(); closed != 0) return fail(detail::system_message(closed));
    return handover;
  }
  Handover(Handover&& other) noexcept : path_(std::exchange(other.path_, fs::path())) {}
  Handover& operator=(Handover&&) = delete;
  ~Handover() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const fs::path& path() const { return path_; }

 private:
  explicit Handover(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

Result<void> install_with_rights(std::string_view archive, const Update& update, const fs::path& bundle,
                                 const InstallOptions& options) {
  auto handover = Handover::write(options.handover_folder, archive);
  if (!handover) return handover.failure();
  const ChildOutcome helper = run({options.privilege_command.string(), (bundle / options.helper).string(),
                                   handover->path().string(), update.signature, update.version});
  if (helper.status == 0) return success();
  if (helper.status == 126 || helper.status == 127) return fail(std::string(kAuthentication));
  const std::string reason = last_line(helper.errors);
  return fail(reason.empty() ? "Failed to move the new app into place" : reason);
}

// The bundle's own check, before anything is touched. One that fails while another
// installation is exchanging and removing bundles here (its lock file is there) is made
// again once that one is done: it may have walked the old bundle as it was removed.
Result<void> check_before_touching(int parent, const std::string& name, const fs::path& bundle,
                                   const BundleLayout& layout) {
  const auto check = [&]() -> Result<void> {
    auto installed = detail::open_folder_at(parent, name);
    if (!installed) return fail(bundle.string() + ": " + installed.error());
    return check_installed_bundle(installed->get(), layout);
  };
  auto checked = check();
  if (checked) return checked;
  auto lock = detail::lock_bundle(parent, name, /*create=*/false);
  return lock ? check() : checked;
}

// Unpacks beside the bundle, checks, exchanges, and removes what left.
Result<void> install_in_place(std::string_view archive, int parent, const fs::path& bundle, const BundleLayout& layout,
                              const InstallOptions& options) {
  const std::string name = bundle.filename().string();
  auto lock = detail::lock_bundle(parent, name);
  if (!lock) return lock.failure();
  // Checked under the lock: another installation may have changed it meanwhile.
  auto installed = detail::open_folder_at(parent, name);
  if (!installed) return installed.failure();
  if (auto own = check_installed_bundle(installed->get(), layout); !own) return own;
  struct stat checked {};
  if (::fstat(installed->get(), &checked) != 0) return fail(detail::system_message(errno));

  auto staging = detail::make_private_folder_at(parent, "." + name + "-update-");
  if (!staging) return staging.failure();
  const std::string& staging_name = staging->first;
  const UniqueFd& staging_fd = staging->second;
  bool stranded = false;
  auto done = [&]() -> Result<void> {
    if (auto unpacked = unpack_tar_gz_into(archive, bundle.parent_path() / staging_name); !unpacked) return unpacked;
    auto incoming = detail::only_folder_in(staging_fd.get());
    if (!incoming) return incoming.failure();
    auto incoming_folder = detail::open_folder_at(staging_fd.get(), *incoming);
    if (!incoming_folder) return incoming_folder.failure();
    if (auto whole = check_new_bundle(incoming_folder->get(), layout); !whole) return whole;
    auto exchanged = detail::exchange_into_place(parent, name, checked, staging_fd.get(), *incoming,
                                                 options.rename_at, stranded);
    if (!exchanged) return exchanged.failure();
    detail::touch(parent, name);
    return success();
  }();
  // The old bundle (or the unused new one) goes, unless it is the only copy left.
  if (!stranded) (void)detail::remove_tree_at(parent, staging_name);
  return done;
}

// Moving a folder to another parent needs the right to change both it and its parent.
bool may_change(int parent, const std::string& name) {
  return ::faccessat(parent, ".", W_OK | X_OK, AT_EACCESS) == 0 &&
         ::faccessat(parent, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

Result<bool> needs_administrator(const fs::path& bundle) {
  if (!bundle.is_absolute() || bundle.filename().empty()) return fail(std::string(kNoBundle));
  auto parent = detail::open_folder(bundle.parent_path());
  if (!parent) return fail(bundle.parent_path().string() + ": " + parent.error());
  return !may_change(parent->get(), bundle.filename().string());
}

Result<fs::path> bundle_of(const fs::path& executable) {
  const fs::path folder = executable.parent_path();
  if (!executable.is_absolute() || folder.filename() != "bin" || folder.parent_path() == folder.root_path()) {
    return fail(std::string(kNoBundle));
  }
  return folder.parent_path();
}

Result<void> install(std::string_view archive, const Update& update, const fs::path& bundle, const BundleLayout& layout,
                     const InstallOptions& options) {
  std::unique_lock turn(installation_turn, std::try_to_lock);
  if (!turn.owns_lock()) return fail(std::string(kInstallationUnderWay));
  if (!bundle.is_absolute() || bundle.filename().empty()) return fail(std::string(kNoBundle));

  auto parent = detail::open_folder(bundle.parent_path());
  if (!parent) return fail(bundle.parent_path().string() + ": " + parent.error());
  const std::string name = bundle.filename().string();
  // Nothing is touched, by either road, unless the folder proves to be the program's own.
  if (auto own = check_before_touching(parent->get(), name, bundle, layout); !own) return own;

  if (may_change(parent->get(), name)) return install_in_place(archive, parent->get(), bundle, layout, options);
  if (options.helper.empty()) return fail(std::string(detail::system_message(EACCES)));
  return install_with_rights(archive, update, bundle, options);
}

}  // namespace framework::updater
