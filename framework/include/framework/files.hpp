// Whole-file reading and crash-safe whole-file replacement.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace framework::files {

// Reads the whole file. Fails with the system's description of the error (for example
// "No such file or directory"). Any thread.
Result<std::string> read_all(const std::filesystem::path& path);

// Reads a regular file of at most `max_bytes`, for small files that someone else places
// (settings). Opens without blocking, so a FIFO or a device at `path` never holds the
// caller; anything but a regular file (links followed), or a longer one, fails without
// being read. Any thread.
Result<std::string> read_small_regular_file(const std::filesystem::path& path, std::size_t max_bytes);
// The same for a file already opened (for example without following links); the
// descriptor stays the caller's.
Result<std::string> read_small_regular_file(int fd, std::size_t max_bytes);

// Replaces `path` with `content` so that, whatever happens, the file holds either its old
// content or the new one in full: writes a new file beside it, flushes it to disk and
// renames it over the old one. The new file gets the mode a plain create would give it
// (0666 less the umask). On failure the old file is untouched, no temporary file is left,
// and the text is the system's description of the error. Any thread; concurrent writers of
// the same path end with one of their contents.
Result<void> replace_atomically(const std::filesystem::path& path, std::string_view content);

}  // namespace framework::files
