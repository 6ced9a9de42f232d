// Folder operations through descriptors that never follow a symbolic link: what the
// installation checks is what it then moves, even when someone changes paths meanwhile.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "framework/result.hpp"
#include "unique_fd.hpp"

namespace framework::updater::detail {

using framework::detail::UniqueFd;

// Opens the folder at the absolute `path` one component at a time from "/", refusing a
// link anywhere on the way and any "." or ".." component. Fails with the system's message.
Result<UniqueFd> open_folder(const std::filesystem::path& path);

// Opens the folder `name` (one component) inside `parent`, without following a link.
Result<UniqueFd> open_folder_at(int parent, const std::string& name);

// Opens for reading the entry at `relative` (components joined by "/") below the folder
// `root`, following no link on the way or at the end, without blocking on a FIFO.
Result<UniqueFd> open_file_at(int root, std::string_view relative);

// Reads the regular file at `relative` (components joined by "/") below the folder `root`,
// of at most `max_bytes`, following no link. Fails with the system's message, "not a
// regular file" or "file too large".
Result<std::string> read_file_at(int root, std::string_view relative, std::size_t max_bytes);

// One entry met while walking a folder: its path below the walked folder ("bin/app"), its
// kind and mode as lstat gives them, and a descriptor of its parent folder.
struct FolderEntry {
  const std::string& path;
  const std::string& name;
  const struct stat& status;
  int parent;
};

// Calls `visit` for every entry below `root`, parents before their content, never following
// links. A visit that fails stops the walk with its failure.
Result<void> walk_folder(int root, const std::function<Result<void>(const FolderEntry&)>& visit);

// Removes `name` inside `parent` and, when it is a folder, all it holds, following no link.
// Folders its owner made read-only are opened up first. Fails with the system's message.
Result<void> remove_tree_at(int parent, const std::string& name);

// Makes a new folder of mode 0700 inside `parent` whose name starts with `prefix`; answers
// its name and an open descriptor of it.
Result<std::pair<std::string, UniqueFd>> make_private_folder_at(int parent, const std::string& prefix);

std::string system_message(int error);

}  // namespace framework::updater::detail
