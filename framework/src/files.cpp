/*
 * Reads files whole or up to a size limit, replaces a file through a temporary sibling, reads
 * private files below a folder, and makes suggested file names usable. System errors travel as
 * errno values until system_message turns them into the text of a failed result. The private read
 * walks its path one folder at a time, checks the file it opened, then hands that same descriptor
 * to the size-limited reader, so the file that was checked is the one that is read.
 */
#include "framework/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include "unique_fd.hpp"

namespace framework::files {
namespace {

std::string system_message(int error) { return std::error_code(error, std::generic_category()).message(); }

using Fd = detail::UniqueFd;

// Answers 0, or the errno of the write that failed. One write may take only part of the data: if 4
// of 10 bytes go out, the next round offers the remaining 6.
int write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

std::string random_suffix() {
  // One generator for each thread, seeded at its first use, so concurrent callers share no state
  // and need no lock.
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  constexpr char kDigits[] = "0123456789abcdef";
  std::uint64_t bits = generator();
  std::string suffix;
  // Four bits make a digit, lowest first: bits ending in 0x3A start the suffix with "a3".
  for (int i = 0; i < 12; ++i, bits >>= 4) suffix += kDigits[bits & 0xF];
  return suffix;
}

// Creates a new, empty file beside `target` whose name no one else uses.
std::pair<Fd, std::filesystem::path> create_sibling(const std::filesystem::path& target, int& error) {
  // A bare name such as "notes.txt" has no parent, so the current directory stands in. Staying in
  // the target's directory matters because rename cannot cross file systems.
  const std::filesystem::path directory = target.has_parent_path() ? target.parent_path() : ".";
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::filesystem::path candidate = directory / ("." + target.filename().string() + "." + random_suffix() + ".tmp");
    // 0666 lets the umask decide, as a plain create of the target would.
    Fd fd(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.valid()) return {std::move(fd), std::move(candidate)};
    // Only a name already taken is worth another random one; other errors end the search.
    if (errno != EEXIST) {
      error = errno;
      return {Fd(-1), std::filesystem::path()};
    }
  }
  error = EEXIST;
  return {Fd(-1), std::filesystem::path()};
}

}  // namespace

Result<std::string> read_all(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fail(system_message(errno));
  std::string content;
  char buffer[16384];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(system_message(errno));
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

Result<std::string> read_small_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return fail(system_message(errno));
  return read_small_regular_file(fd.get(), max_bytes);
}

// Reads from the descriptor's current position and leaves closing it to the caller.
Result<std::string> read_small_regular_file(int fd, std::size_t max_bytes) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return fail(system_message(errno));
  if (!S_ISREG(status.st_mode)) return fail("not a regular file");
  // Refuses a large file before reading any of it; one of exactly `max_bytes` passes.
  if (static_cast<std::uintmax_t>(status.st_size) > max_bytes) return fail("file too large");
  std::string content;
  char buffer[16384];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(system_message(errno));
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
    // It may have grown since it was measured.
    if (content.size() > max_bytes) return fail("file too large");
  }
  return content;
}

Result<void> replace_atomically(const std::filesystem::path& path, std::string_view content) {
  int error = 0;
  auto [fd, temporary] = create_sibling(path, error);
  if (!fd.valid()) return fail(system_message(error));

  error = write_all(fd.get(), content);
  // The data must be on disk before the rename makes it the file, or a crash could leave
  // an empty file under the final name.
  if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
  // The file is closed even after a failure, but the first error is the one kept: a full disk
  // during the write is not hidden by what close reports.
  if (int closed = fd.close(); error == 0) error = closed;
  // Rename swaps the name in one step, so whoever opens `path` finds either the old content or the
  // new, never a part.
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return fail(system_message(error));
  }

  // Make the rename itself durable. The new content is already in place, so a failure here
  // changes nothing the caller could act on.
  const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : ".";
  Fd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
  return success();
}

}  // namespace framework::files

namespace framework::files {

PrivateFile read_private_file(const std::filesystem::path& base, const std::filesystem::path& relative,
                              std::size_t max_bytes) {
  PrivateFile file;
  auto refuse = [&file](std::string reason) {
    file.status = PrivateFile::Status::refused;
    file.reason = std::move(reason);
    return std::move(file);
  };
  auto failed = [&](int error) {
    // An absent file or folder is an ordinary answer with its own status, apart from a refusal.
    if (error == ENOENT || error == ENOTDIR) {
      file.status = PrivateFile::Status::missing;
      return std::move(file);
    }
    if (error == ELOOP) return refuse("a symbolic link is on the way");
    return refuse(system_message(error));
  };
  if (relative.empty() || relative.is_absolute()) return refuse("not a path below the folder");
  std::vector<std::string> names;
  // Empty and "." parts are dropped, so "a/./b/" becomes the names a and b.
  for (const auto& part : relative) {
    const std::string name = part.string();
    if (name == "..") return refuse("a \"..\" component");
    if (!name.empty() && name != ".") names.push_back(name);
  }
  if (names.empty()) return refuse("not a path below the folder");

  Fd folder(::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return failed(errno);
  // Stops before the last name, which is opened for reading below. Each folder is opened from the
  // descriptor of the one before, so links are not followed in any of these names.
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    Fd next(::openat(folder.get(), names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return failed(errno);
    folder = std::move(next);
  }
  // Non-blocking, so that a FIFO put there never holds the caller.
  Fd fd(::openat(folder.get(), names.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return failed(errno);
  struct stat status {};
  // Asks about the open descriptor, not the path, so a file swapped in later cannot answer for
  // this one.
  if (::fstat(fd.get(), &status) != 0) return failed(errno);
  if (!S_ISREG(status.st_mode)) return refuse("not a regular file");
  if (status.st_uid != ::geteuid()) return refuse("not owned by the user");
  // Mode 0600 passes; 0640 is refused for its group read bit.
  if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) return refuse("group or others may read or write it");
  auto content = read_small_regular_file(fd.get(), max_bytes);
  if (!content) return refuse(content.error());
  file.status = PrivateFile::Status::read;
  file.content = SecretText(std::move(*content));
  return file;
}

// Answers an empty string for "." and "..", as for empty input, so callers must be ready to choose
// a name themselves. "a/b" becomes "a_b".
std::string safe_file_name(std::string suggested) {
  for (char& c : suggested) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as control
    // characters.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || byte < 0x20 || byte == 0x7F) c = '_';
  }
  if (suggested == "." || suggested == "..") return {};
  return suggested;
}

}  // namespace framework::files
