#include "framework/updater/install.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "messages.hpp"

extern char** environ;

namespace framework::updater {
namespace fs = std::filesystem;
namespace {

std::string system_message(std::error_code error) { return error.message(); }

bool lacks_permission(std::error_code error) {
  return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

// A folder beside the bundle holding the new bundle until it moves in, then the old one
// until it is removed; removed with what it still holds unless kept.
class Staging {
 public:
  static Result<Staging> create(const fs::path& bundle, bool* denied) {
    std::string pattern = (bundle.parent_path() / ("." + bundle.filename().string() + "-update-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
      const std::error_code error(errno, std::generic_category());
      if (lacks_permission(error)) {
        if (denied) *denied = true;
        return fail(system_message(error));
      }
      return fail(std::string(messages::kTemporaryDirectory));
    }
    return Staging(fs::path(buffer.data()));
  }
  Staging(Staging&& other) noexcept : path_(std::exchange(other.path_, fs::path())) {}
  Staging& operator=(Staging&&) = delete;
  ~Staging() {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  // Leaves the folder and what it holds where they are (the old bundle could not be put back).
  void keep() { path_.clear(); }

 private:
  explicit Staging(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

bool same_file_system(const fs::path& a, const fs::path& b) {
  struct stat sa{};
  struct stat sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

// Inside `root` (both resolved), or `root` itself.
bool inside(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// The one top-level folder of an unpacked update.
Result<fs::path> the_bundle_folder(const fs::path& directory) {
  std::error_code error;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(it->path());
  }
  if (error) return fail(system_message(error));
  if (entries.size() != 1 || !fs::is_directory(fs::symlink_status(entries.front()))) {
    return fail("the update archive must hold one folder, the application's bundle");
  }
  return entries.front();
}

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
  std::size_t end = text.find_last_not_of("\n\r ");
  if (end == std::string::npos) return {};
  std::size_t start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

constexpr std::string_view kMoveFailed = "Failed to move the new app into place";
constexpr std::string_view kNoBundle = "Failed to determine updater package extract path.";
constexpr std::string_view kAuthentication = "Authentication failed or was cancelled";

}  // namespace

Result<fs::path> bundle_of(const fs::path& executable) {
  const fs::path folder = executable.parent_path();
  if (!executable.is_absolute() || folder.filename() != "bin" || folder.parent_path() == folder.root_path()) {
    return fail(std::string(kNoBundle));
  }
  return folder.parent_path();
}

std::optional<fs::path> unpack_parent_for(const fs::path& bundle) {
  const fs::path parent = bundle.parent_path();
  if (::access(parent.c_str(), W_OK) != 0) return std::nullopt;
  return parent;
}

FileSteps FileSteps::real() {
  FileSteps steps;
  steps.rename = [](const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    return error;
  };
  steps.copy_tree = [](const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    return error;
  };
  steps.touch = [](const fs::path& path) {
    if (::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) != 0) return std::error_code(errno, std::generic_category());
    return std::error_code();
  };
  return steps;
}

Result<void> check_bundle(const fs::path& candidate, std::string_view program) {
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(candidate, error))) return fail("the new bundle is not a folder");
  const fs::path root = fs::canonical(candidate, error);
  if (error) return fail(system_message(error));
  const fs::path executable = root / "bin" / program;
  const auto status = fs::symlink_status(executable, error);
  if (!fs::is_regular_file(status) || (status.permissions() & fs::perms::owner_exec) == fs::perms::none) {
    return fail("the new bundle has no program bin/" + std::string(program));
  }
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    const auto entry = it->symlink_status(error);
    if (error) break;
    if (fs::is_symlink(entry)) {
      const fs::path target = fs::weakly_canonical(it->path().parent_path() / fs::read_symlink(it->path()), error);
      if (error || !inside(target, root)) return fail("the new bundle links outside itself: " + it->path().string());
    } else if (!fs::is_regular_file(entry) && !fs::is_directory(entry)) {
      return fail("the new bundle holds a special file: " + it->path().string());
    }
  }
  if (error) return fail(system_message(error));
  return success();
}

Result<void> replace_bundle(const fs::path& new_bundle, const fs::path& bundle, std::string_view program,
                            const FileSteps& steps, bool* denied, bool copy) {
  if (denied) *denied = false;
  if (auto checked = check_bundle(new_bundle, program); !checked) return checked;
  auto staging = Staging::create(bundle, denied);
  if (!staging) return staging.failure();
  const fs::path incoming = staging->path() / "new";
  const fs::path outgoing = staging->path() / "old";

  std::error_code error;
  const bool renamed = !copy && same_file_system(new_bundle, staging->path());
  error = renamed ? steps.rename(new_bundle, incoming) : steps.copy_tree(new_bundle, incoming);
  if (error) return fail(system_message(error));

  if ((error = steps.rename(bundle, outgoing))) {
    if (denied && lacks_permission(error)) {
      *denied = true;
      // The new bundle goes back where it was, for whoever may move the old one.
      if (renamed) (void)steps.rename(incoming, new_bundle);
    }
    return fail(system_message(error));
  }
  if (steps.rename(incoming, bundle)) {
    if (steps.rename(outgoing, bundle)) staging->keep();  // the old bundle stays there rather than be lost
    return fail(std::string(kMoveFailed));
  }
  // Only a hint for the desktop that the program changed: the update is in place either way.
  (void)steps.touch(bundle);
  return success();
}

Result<void> install(const UnpackedBundle& unpacked, const fs::path& bundle, std::string_view program,
                     const InstallOptions& options) {
  auto folder = the_bundle_folder(unpacked.directory());
  if (!folder) return folder.failure();
  bool denied = false;
  auto replaced = replace_bundle(*folder, bundle, program, options.steps, &denied);
  if (replaced || !denied || options.helper.empty()) return replaced;

  const ChildOutcome helper = run({options.privilege_command.string(), options.helper.string(), std::string(program),
                                   folder->string(), bundle.string()});
  if (helper.status == 0) return success();
  if (helper.status == 126 || helper.status == 127) return fail(std::string(kAuthentication));
  const std::string reason = last_line(helper.errors);
  return fail(reason.empty() ? std::string(kMoveFailed) : reason);
}

int run_install_helper(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: " << (argc > 0 ? argv[0] : "helper") << " PROGRAM NEW_BUNDLE BUNDLE\n";
    return 2;
  }
  const std::string program = argv[1];
  const fs::path new_bundle = argv[2];
  const fs::path bundle = argv[3];
  // Whoever may run this may replace one thing only: a bundle of that program.
  if (!bundle.is_absolute() || !new_bundle.is_absolute()) {
    std::cerr << "both bundles must be given as absolute paths\n";
    return 2;
  }
  if (auto current = check_bundle(bundle, program); !current) {
    std::cerr << "not a bundle of " << program << ": " << bundle.string() << "\n";
    return 1;
  }
  if (auto replaced = replace_bundle(new_bundle, bundle, program, FileSteps::real(), nullptr, /*copy=*/true);
      !replaced) {
    std::cerr << replaced.error() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace framework::updater
