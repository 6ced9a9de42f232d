/*
 * Works out per-user and system folders from environment variables, the user database and fixed
 * defaults. config_dir, data_dir and cache_dir go through user_dir, which gathers the
 * environment's values, and then user_dir_from, which decides from those values alone;
 * config_dir_from enters at that second step. Nothing is cached, so a later call sees a changed
 * environment, and no folder is created here or checked to exist.
 */
#include "freedesktop/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

namespace framework::freedesktop {
namespace {

// An empty variable counts as unset, so an empty HOME leads on to the user database just as a
// missing one does.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// The home directory recorded for the current user, for processes started without $HOME.
std::optional<std::string> home_from_user_database() {
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system suggests no size; the buffer then gets 16384 bytes.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A zero return with found still null means the user has no entry, so both are tested.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return std::nullopt;
  }
  // pw_dir points into buffer, which is freed on return, so the text is copied out.
  return std::string(found->pw_dir);
}

// `identifier` in the base directory `xdg_home` names, else in `home`/`fallback`.
Result<std::filesystem::path> user_dir_from(std::string_view identifier, const std::optional<std::string>& xdg_home,
                                            const std::optional<std::string>& home,
                                            const std::filesystem::path& fallback) {
  // A relative or empty base directory is to be ignored, as the XDG base directory rules say.
  if (xdg_home && !xdg_home->empty() && std::filesystem::path(*xdg_home).is_absolute()) {
    return std::filesystem::path(*xdg_home) / identifier;
  }
  // Home matters only from here on: with a usable XDG directory, an unknown home is no failure.
  if (!home || home->empty()) return fail("no home directory is known for the current user");
  return std::filesystem::path(*home) / fallback / identifier;
}

}  // namespace

Result<std::filesystem::path> config_dir_from(std::string_view identifier,
                                              const std::optional<std::string>& xdg_config_home,
                                              const std::optional<std::string>& home) {
  return user_dir_from(identifier, xdg_config_home, home, ".config");
}

std::optional<std::filesystem::path> home_dir() {
  std::optional<std::string> home = variable("HOME");
  if (!home) home = home_from_user_database();
  if (!home) return std::nullopt;
  return std::filesystem::path(*home);
}

namespace {

Result<std::filesystem::path> user_dir(std::string_view identifier, const char* variable_name,
                                       const std::filesystem::path& fallback) {
  std::optional<std::string> home;
  if (auto known = home_dir()) home = known->string();
  return user_dir_from(identifier, variable(variable_name), home, fallback);
}

}  // namespace

Result<std::filesystem::path> config_dir(std::string_view identifier) {
  return user_dir(identifier, "XDG_CONFIG_HOME", ".config");
}
Result<std::filesystem::path> data_dir(std::string_view identifier) {
  return user_dir(identifier, "XDG_DATA_HOME", std::filesystem::path(".local") / "share");
}
Result<std::filesystem::path> cache_dir(std::string_view identifier) {
  return user_dir(identifier, "XDG_CACHE_HOME", ".cache");
}

std::filesystem::path system_config_dir(std::string_view identifier) {
  return std::filesystem::path("/etc/xdg") / identifier;
}

std::filesystem::path bundle_helper(std::string_view name) { return std::filesystem::path("libexec") / name; }

std::filesystem::path downloads_dir_from(const std::optional<std::filesystem::path>& declared,
                                         const std::filesystem::path& home) {
  // "/home/ana/", "/home/ana/." and "/home/ana" name one folder.
  const auto folder = [](const std::filesystem::path& p) {
    std::filesystem::path normal = p.lexically_normal();
    // A path ending in a slash has no filename: "/home/ana/." normalises to "/home/ana/", and
    // parent_path then gives "/home/ana". The root is kept as it is.
    return normal.has_filename() || normal == normal.root_path() ? normal : normal.parent_path();
  };
  // The normalised forms serve only the comparison; the declared folder is returned as written.
  if (declared && !declared->empty() && folder(*declared) != folder(home)) return *declared;
  return home / "Downloads";
}

Result<std::filesystem::path> executable() {
  // The error_code form reports failure without throwing, so it can be turned into a failed
  // Result.
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail(error.message());
  return path;
}

}  // namespace framework::freedesktop
