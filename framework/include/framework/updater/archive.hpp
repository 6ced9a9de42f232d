// Unpacking an update archive (gzip-compressed tar) into a folder of its own.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "framework/result.hpp"

namespace framework::updater {

namespace detail {
class TemporaryDirectory;
}

// The unpacked content of one update. Owns a temporary folder, removed with all it still
// holds when this value is dropped: whoever installs the bundle moves it out first.
class UnpackedBundle {
 public:
  UnpackedBundle(UnpackedBundle&&) noexcept;
  UnpackedBundle& operator=(UnpackedBundle&&) noexcept;
  ~UnpackedBundle();

  // The folder holding the archive's entries, inside `temporary_directory()`.
  const std::filesystem::path& directory() const { return directory_; }
  // The temporary folder itself, a fresh directory below the parent given to unpack.
  const std::filesystem::path& temporary_directory() const;

 private:
  friend Result<UnpackedBundle> unpack_tar_gz(std::string_view, const std::filesystem::path&);
  UnpackedBundle(std::unique_ptr<detail::TemporaryDirectory> temporary, std::filesystem::path directory);
  std::unique_ptr<detail::TemporaryDirectory> temporary_;
  std::filesystem::path directory_;
};

// Unpacks a gzip-compressed tar held in memory into a new folder below `parent` (for
// instance the system's temporary folder). Regular files, directories and links staying
// inside are accepted; an entry with an absolute path, a ".." component, a path through a
// symbolic link, a link leading outside, or of another kind (device, pipe) fails the whole
// unpacking, and so does a damaged archive (the archive reader's message). On failure the
// new folder is removed. Blocks; any thread.
Result<UnpackedBundle> unpack_tar_gz(std::string_view archive_bytes, const std::filesystem::path& parent);

// The same checks, unpacking into the existing folder `folder`, which the caller owns and
// cleans up. A relative `folder` is taken from the working directory, which a
// single-threaded program may have set to a folder descriptor it holds.
Result<void> unpack_tar_gz_into(std::string_view archive_bytes, const std::filesystem::path& folder);

}  // namespace framework::updater
