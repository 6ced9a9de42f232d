// Whole-file reading and crash-safe whole-file replacement.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace framework::files {

// Reads the whole file. Fails with the system's description of the error (for example
// "No such file or directory"). Any thread.
Result<std::string> read_all(const std::filesystem::path& path);

// Replaces `path` with `content` so that, whatever happens, the file holds either its old
// content or the new one in full: writes a new file beside it, flushes it to disk and
// renames it over the old one. The new file gets the mode a plain create would give it
// (0666 less the umask). On failure the old file is untouched, no temporary file is left,
// and the text is the system's description of the error. Any thread; concurrent writers of
// the same path end with one of their contents.
Result<void> replace_atomically(const std::filesystem::path& path, std::string_view content);

}  // namespace framework::files
