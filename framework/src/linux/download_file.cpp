#include "download_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>
#include <utility>

#include "framework/files.hpp"

namespace framework::detail {
namespace {

// How often a name taken meanwhile is chosen again before the download is given up: two
// downloads of one name ending together need one more try each.
constexpr int kPublishAttempts = 8;
constexpr std::size_t kRandomDigits = 12;
constexpr std::string_view kPartSuffix = ".part";

Failure system_failure(int error) { return fail(std::error_code(error, std::generic_category()).message()); }

std::string part_prefix(std::string_view owner) { return "." + std::string(owner) + "-"; }

std::string hidden_part_name(std::string_view owner) {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  constexpr char kDigits[] = "0123456789abcdef";
  std::uint64_t bits = generator();
  std::string name = part_prefix(owner);
  for (std::size_t i = 0; i < kRandomDigits; ++i, bits >>= 4) name += kDigits[bits & 0xF];
  return name + std::string(kPartSuffix);
}

// A temporary name create() gives, or one the web engine writes beside it while it
// downloads (WebKit's "<name>.wkdownload").
bool is_part_name(const std::string& name, std::string_view owner) {
  const std::string prefix = part_prefix(owner);
  const std::size_t end = prefix.size() + kRandomDigits + kPartSuffix.size();
  if (name.size() < end || !name.starts_with(prefix)) return false;
  for (std::size_t i = prefix.size(); i < prefix.size() + kRandomDigits; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  if (name.compare(end - kPartSuffix.size(), kPartSuffix.size(), kPartSuffix) != 0) return false;
  return name.size() == end || name[end] == '.';
}

// Whether link() failed because the file system makes no hard links at all (FAT, exFAT,
// many shares), not because of this name.
bool links_unsupported(int error) { return error == EPERM || error == EOPNOTSUPP || error == ENOSYS; }

// The reserved name still holds the empty regular file made there, not something another
// program put in its place.
bool still_reserved(const std::filesystem::path& name, const struct stat& reserved) {
  struct stat now {};
  return ::lstat(name.c_str(), &now) == 0 && S_ISREG(now.st_mode) && now.st_size == 0 &&
         now.st_dev == reserved.st_dev && now.st_ino == reserved.st_ino;
}

// Gives `from` the name `to` unless anything at all stands there (a link, even a broken
// one, is not followed). Answers 0 or errno, EEXIST when the name is taken. The roads are
// tried in order at every call rather than remembered per folder: two failed calls cost
// nothing beside a download, and the folder may be another file system by the next one
// (a stick mounted in its place).
int publish(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system that cannot rename without replacing: a new link fails the same way
  // on a taken name, and the temporary name then goes.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  if (!links_unsupported(errno)) return errno;
  return publish_over_reservation(from, to, {});
}

// A name in `folder` itself: a chosen destination cannot lead anywhere else.
bool directly_in(const std::filesystem::path& folder, const std::filesystem::path& destination) {
  const std::string name = destination.filename().string();
  return destination.parent_path() == folder && !name.empty() && name != "." && name != "..";
}

}  // namespace

int publish_over_reservation(const std::filesystem::path& from, const std::filesystem::path& to,
                             const std::function<void()>& meanwhile) {
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  // Open until checked: the file made cannot be freed meanwhile, so no other file can be
  // given its number (ext4 and tmpfs give a removed file's number to the next one at once).
  struct stat reserved {};
  const int known = ::fstat(fd, &reserved) == 0 ? 0 : errno;
  if (known == 0 && meanwhile) meanwhile();
  const bool ours = known == 0 && still_reserved(to, reserved);
  // Closed before the rename: some shares refuse to replace a file open on the client.
  ::close(fd);
  // Not knowing which file was made, nothing under that name can be proved ours to remove.
  if (known != 0) return known;
  // Replaced meanwhile: what stands there now is not ours to write over or to remove, and
  // the name counts as taken.
  if (!ours) return EEXIST;
  if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  const int error = errno;
  if (still_reserved(to, reserved)) ::unlink(to.c_str());
  return error;
}

std::filesystem::path proposed_destination(const std::filesystem::path& downloads_dir, std::string suggested) {
  return downloads_dir / files::safe_file_name(std::move(suggested));
}

Result<DownloadFile> DownloadFile::create(const std::filesystem::path& folder, std::string_view owner) {
  if (!folder.is_absolute()) return fail("not an absolute folder: " + folder.string());
  DownloadFile file;
  file.folder_ = folder;
  // Another download's temporary name is tried again with other digits. Mode 0666 less
  // the umask, as any new file: the file keeps it once published.
  int error = EEXIST;
  for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
    file.part_ = folder / hidden_part_name(owner);
    const int fd = ::open(file.part_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    error = fd < 0 ? errno : 0;
    if (fd >= 0) ::close(fd);
  }
  if (error != 0) return system_failure(error);
  file.open_ = true;
  return file;
}

DownloadFile::DownloadFile(DownloadFile&& other) noexcept
    : folder_(std::move(other.folder_)), part_(std::move(other.part_)), open_(std::exchange(other.open_, false)) {}

DownloadFile& DownloadFile::operator=(DownloadFile&& other) noexcept {
  if (this != &other) {
    abandon();
    folder_ = std::move(other.folder_);
    part_ = std::move(other.part_);
    open_ = std::exchange(other.open_, false);
  }
  return *this;
}

DownloadFile::~DownloadFile() { abandon(); }

Result<std::filesystem::path> DownloadFile::keep(std::optional<std::uintmax_t> announced,
                                                 const ChooseDestination& choose) {
  if (!open_) return fail("the download was already kept or abandoned");
  struct stat received {};
  if (::lstat(part_.c_str(), &received) != 0) {
    const int error = errno;
    abandon();
    return system_failure(error);
  }
  const auto size = static_cast<std::uintmax_t>(received.st_size);
  if (!S_ISREG(received.st_mode) || (announced && size != *announced)) {
    abandon();
    return fail("received " + std::to_string(size) + " bytes of " +
                (announced ? std::to_string(*announced) : std::string("?")));
  }
  for (int attempt = 0; attempt < kPublishAttempts; ++attempt) {
    const std::optional<std::filesystem::path> destination = choose ? choose() : std::nullopt;
    if (!destination) break;
    if (!directly_in(folder_, *destination)) {
      abandon();
      return fail("not a name in " + folder_.string() + ": " + destination->string());
    }
    const int error = publish(part_, *destination);
    if (error == 0) {
      open_ = false;
      return *destination;
    }
    if (error != EEXIST) {
      abandon();
      return system_failure(error);
    }
  }
  abandon();
  return system_failure(EEXIST);
}

void DownloadFile::abandon() {
  if (!open_) return;
  open_ = false;
  ::unlink(part_.c_str());
}

void remove_leftover_parts(const std::filesystem::path& folder, std::string_view owner) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::filesystem::path& path = it->path();
    if (!is_part_name(path.filename().string(), owner)) continue;
    struct stat found {};
    if (::lstat(path.c_str(), &found) == 0 && S_ISREG(found.st_mode) && found.st_uid == ::getuid()) {
      ::unlink(path.c_str());
    }
  }
}

}  // namespace framework::detail
