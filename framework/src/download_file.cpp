/*
 * Carries a download through three steps: `reserve` creates the empty destination and a temporary
 * file beside it, the bytes are written to the temporary file by other code, and `keep` renames it
 * onto the destination. `open_` marks an unfinished download; while it is set, failure or
 * destruction leads to `abandon`, which cleans up. The device and inode noted at reservation tell
 * whether the destination is still the file created here.
 */
#include "download_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <system_error>
#include <utility>

namespace framework::detail {
namespace {

Failure system_failure(int error) { return fail(std::error_code(error, std::generic_category()).message()); }

// Creates `path` empty, failing if anything at all is there (O_EXCL does not follow a
// link, broken or not). Mode 0666 less the umask, as any new file. Answers 0 or errno.
int create_exclusively(const std::filesystem::path& path, struct stat* created) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int error = 0;
  if (created && ::fstat(fd, created) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  // The exclusive open succeeded, so the file at this path was created by this call and is removed
  // when a later step fails.
  if (error != 0) ::unlink(path.c_str());
  return error;
}

std::string hidden_part_name() {
  // One generator per thread, so concurrent reservations share no generator state.
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  constexpr char kDigits[] = "0123456789abcdef";
  std::uint64_t bits = generator();
  std::string name = ".download-";
  for (int i = 0; i < 12; ++i, bits >>= 4) name += kDigits[bits & 0xF];
  return name + ".part";
}

}  // namespace

std::filesystem::path proposed_destination(const Result<std::filesystem::path>& downloads_dir,
                                           std::string suggested) {
  // Appending a path that starts with "/" would discard the folder before it; "/a/b.txt" becomes
  // "_a_b.txt" and stays a single name.
  for (char& c : suggested) {
    if (c == '/') c = '_';
  }
  if (downloads_dir) return *downloads_dir / suggested;
  std::error_code error;
  std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  return (error ? std::filesystem::path("/tmp") : temporary) / suggested;
}

Result<DownloadFile> DownloadFile::reserve(const std::filesystem::path& destination) {
  if (!destination.is_absolute() || !destination.has_filename()) {
    return fail("not the absolute path of a file: " + destination.string());
  }
  struct stat reserved {};
  if (int error = create_exclusively(destination, &reserved); error != 0) return system_failure(error);

  DownloadFile file;
  file.destination_ = destination;
  file.device_ = reserved.st_dev;
  file.inode_ = reserved.st_ino;
  file.open_ = true;
  // A name taken by another download's temporary file is tried again with other digits.
  int error = EEXIST;
  // Only a name collision is retried, up to 16 names; another error ends the loop at once.
  for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
    file.part_ = destination.parent_path() / hidden_part_name();
    error = create_exclusively(file.part_, nullptr);
  }
  if (error != 0) {
    // The last name tried was not created here and may be another download's file. Clearing it
    // makes `abandon` remove the reservation alone.
    file.part_.clear();
    file.abandon();
    return system_failure(error);
  }
  return file;
}

DownloadFile::DownloadFile(DownloadFile&& other) noexcept
    : destination_(std::move(other.destination_)),
      part_(std::move(other.part_)),
      device_(other.device_),
      inode_(other.inode_),
      open_(std::exchange(other.open_, false)) {}

DownloadFile& DownloadFile::operator=(DownloadFile&& other) noexcept {
  if (this != &other) {
    // The download held until now is cleaned up first, or its files would be left behind once the
    // paths are overwritten.
    abandon();
    destination_ = std::move(other.destination_);
    part_ = std::move(other.part_);
    device_ = other.device_;
    inode_ = other.inode_;
    open_ = std::exchange(other.open_, false);
  }
  return *this;
}

DownloadFile::~DownloadFile() { abandon(); }

bool DownloadFile::still_reserved() const {
  struct stat now {};
  // `lstat` examines a link itself rather than its target. The size check also rejects the same
  // file once something has been written to it.
  return ::lstat(destination_.c_str(), &now) == 0 && S_ISREG(now.st_mode) && now.st_dev == device_ &&
         now.st_ino == inode_ && now.st_size == 0;
}

Result<void> DownloadFile::keep(std::optional<std::uintmax_t> announced) {
  if (!open_) return fail("the download was already kept or abandoned");
  struct stat received {};
  if (::lstat(part_.c_str(), &received) != 0) {
    // `errno` is saved first because the calls inside `abandon` may change it.
    const int error = errno;
    abandon();
    return system_failure(error);
  }
  const auto size = static_cast<std::uintmax_t>(received.st_size);
  // With 1000 bytes announced and 900 received, the download is dropped with "received 900 bytes
  // of 1000". With no length announced, a regular file of whatever size passes.
  if (!S_ISREG(received.st_mode) || (announced && size != *announced)) {
    abandon();
    return fail("received " + std::to_string(size) + " bytes of " +
                (announced ? std::to_string(*announced) : std::string("?")));
  }
  // Someone removed or replaced the empty reservation: whatever is there now stays.
  if (!still_reserved()) {
    abandon();
    return system_failure(EEXIST);
  }
  // Both paths are in one folder, so the rename replaces the empty reservation in one step without
  // copying bytes.
  if (::rename(part_.c_str(), destination_.c_str()) != 0) {
    const int error = errno;
    abandon();
    return system_failure(error);
  }
  open_ = false;
  return success();
}

void DownloadFile::abandon() {
  if (!open_) return;
  // Cleared before the removals, so later calls, including the destructor's, return at once.
  // Errors from `unlink` are ignored.
  open_ = false;
  if (!part_.empty()) ::unlink(part_.c_str());
  if (still_reserved()) ::unlink(destination_.c_str());
}

}  // namespace framework::detail
