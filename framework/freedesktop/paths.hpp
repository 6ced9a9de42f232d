// Where a program keeps its per-user files on a freedesktop.org system (Linux), and where
// its own executable is. Only backends call these, through their platform path services.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace framework::freedesktop {

// The current user's home folder: $HOME when set, else the user database's entry; none
// when neither is known. Reads the process environment; any thread.
std::optional<std::filesystem::path> home_dir();

// The per-user configuration directory of the application `identifier`:
// $XDG_CONFIG_HOME (when set to an absolute path), else $HOME/.config, else the home
// directory of the user database's entry, followed by `identifier`. Reads the process
// environment; any thread (the environment must not be changing). Fails with an English
// description when no home directory is known.
Result<std::filesystem::path> config_dir(std::string_view identifier);

// The per-user data directory ($XDG_DATA_HOME, else $HOME/.local/share) and cache directory
// ($XDG_CACHE_HOME, else $HOME/.cache) of `identifier`, by config_dir's rule. Any thread.
Result<std::filesystem::path> data_dir(std::string_view identifier);
Result<std::filesystem::path> cache_dir(std::string_view identifier);

// The workstation's configuration folder of `identifier`, which only an administrator may
// change: /etc/xdg/<identifier>. A fixed path, never taken from the environment
// ($XDG_CONFIG_DIRS included), so that a user cannot escape what the organisation imposes.
std::filesystem::path system_config_dir(std::string_view identifier);

// Where a bundle keeps its program `name` that runs with the administrator's rights,
// relative to the bundle: libexec/<name>.
std::filesystem::path bundle_helper(std::string_view name);

// The same rule over given values instead of the process environment. `home` is the
// home directory when known (from $HOME or the user database). Pure.
Result<std::filesystem::path> config_dir_from(std::string_view identifier,
                                              const std::optional<std::string>& xdg_config_home,
                                              const std::optional<std::string>& home);

// The user's Downloads folder: the declared XDG download directory (from user-dirs.dirs),
// else `home`/Downloads. A declared folder that is the home folder itself is how a user
// switches the Downloads folder off: it counts as undeclared, so that no server ever
// chooses names among the user's own files. Pure (compares the paths as written).
std::filesystem::path downloads_dir_from(const std::optional<std::filesystem::path>& declared,
                                         const std::filesystem::path& home);

// The running program's executable file, links resolved (/proc/self/exe). Fails with the
// system's message when it cannot be read.
Result<std::filesystem::path> executable();

}  // namespace framework::freedesktop
