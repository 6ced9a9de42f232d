// Whole-file reading and crash-safe whole-file replacement.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "framework/result.hpp"
#include "framework/secret_text.hpp"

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

// A file of the user's own that holds a secret (a private key).
struct PrivateFile {
  enum class Status { read, missing, refused };
  Status status = Status::missing;
  SecretText content;  // Status::read
  std::string reason;  // Status::refused: why, in English
};

// Reads `relative` (no ".." component, not absolute) below the folder `base`, following no
// symbolic link on the way nor at the end, so it never leaves `base`. The file must be a
// regular file of at most `max_bytes`, owned by the calling user and neither readable nor
// writable by group or others; the checks are made on the opened file, not on its name.
// `missing` when a component does not exist. Any thread.
PrivateFile read_private_file(const std::filesystem::path& base, const std::filesystem::path& relative,
                              std::size_t max_bytes);

// Replaces `path` with `content` so that, whatever happens, the file holds either its old
// content or the new one in full: writes a new file beside it, flushes it to disk and
// renames it over the old one. The new file gets the mode a plain create would give it
// (0666 less the umask). On failure the old file is untouched, no temporary file is left,
// and the text is the system's description of the error. Any thread; concurrent writers of
// the same path end with one of their contents.
Result<void> replace_atomically(const std::filesystem::path& path, std::string_view content);

// `suggested`, outside input (a server's or a page's), as the name of a file inside a
// folder: each "/" and each control character becomes "_", so that nothing in it leads out
// of the folder or hides part of the name; "." and ".." are no name at all (""). Pure.
std::string safe_file_name(std::string suggested);

}  // namespace framework::files
