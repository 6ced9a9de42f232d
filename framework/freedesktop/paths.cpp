#include "freedesktop/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

namespace framework::freedesktop {
namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// The home directory recorded for the current user, for processes started without $HOME.
std::optional<std::string> home_from_user_database() {
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

}  // namespace

Result<std::filesystem::path> config_dir_from(std::string_view identifier,
                                              const std::optional<std::string>& xdg_config_home,
                                              const std::optional<std::string>& home) {
  // A relative or empty $XDG_CONFIG_HOME is to be ignored, as the XDG base directory rules say.
  if (xdg_config_home && !xdg_config_home->empty() && std::filesystem::path(*xdg_config_home).is_absolute()) {
    return std::filesystem::path(*xdg_config_home) / identifier;
  }
  if (!home || home->empty()) return fail("no home directory is known for the current user");
  return std::filesystem::path(*home) / ".config" / identifier;
}

std::optional<std::filesystem::path> home_dir() {
  std::optional<std::string> home = variable("HOME");
  if (!home) home = home_from_user_database();
  if (!home) return std::nullopt;
  return std::filesystem::path(*home);
}

Result<std::filesystem::path> config_dir(std::string_view identifier) {
  std::optional<std::string> home;
  if (auto known = home_dir()) home = known->string();
  return config_dir_from(identifier, variable("XDG_CONFIG_HOME"), home);
}

std::filesystem::path downloads_dir_from(const std::optional<std::filesystem::path>& declared,
                                         const std::filesystem::path& home) {
  // "/home/ana/", "/home/ana/." and "/home/ana" name one folder.
  const auto folder = [](const std::filesystem::path& p) {
    std::filesystem::path normal = p.lexically_normal();
    return normal.has_filename() || normal == normal.root_path() ? normal : normal.parent_path();
  };
  if (declared && !declared->empty() && folder(*declared) != folder(home)) return *declared;
  return home / "Downloads";
}

Result<std::filesystem::path> executable() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail(error.message());
  return path;
}

}  // namespace framework::freedesktop
