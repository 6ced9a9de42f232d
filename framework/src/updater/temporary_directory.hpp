// A directory made for one update and removed, with everything still in it, when dropped.
#pragma once

#include <filesystem>

#include "framework/result.hpp"

namespace framework::updater::detail {

class TemporaryDirectory {
 public:
  // Makes a new, private (mode 0700) directory below `parent`, whose path is resolved
  // first so that no symbolic link lies on the way. Fails with "failed to create
  // temporary directory".
  static Result<TemporaryDirectory> create(const std::filesystem::path& parent);

  TemporaryDirectory(TemporaryDirectory&& other) noexcept;
  TemporaryDirectory& operator=(TemporaryDirectory&& other) noexcept;
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  ~TemporaryDirectory();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit TemporaryDirectory(std::filesystem::path path) : path_(std::move(path)) {}
  void remove() noexcept;
  std::filesystem::path path_;  // empty once moved from
};

}  // namespace framework::updater::detail
