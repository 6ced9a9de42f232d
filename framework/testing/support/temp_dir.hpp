// A fresh directory for one test, removed with everything in it when the test ends.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace test_support {

class TempDir {
 public:
  TempDir();  // under $TMPDIR, else /tmp; throws std::runtime_error when it cannot be made
  explicit TempDir(const std::filesystem::path& parent);  // in `parent`, for another file system
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A temporary user: HOME and XDG_CONFIG_HOME point into a fresh directory for as long as
// this lives, then back to what they were.
class TemporaryHome {
 public:
  TemporaryHome();
  ~TemporaryHome();
  TemporaryHome(const TemporaryHome&) = delete;
  TemporaryHome& operator=(const TemporaryHome&) = delete;

  const std::filesystem::path& path() const { return dir_.path(); }
  // The configuration directory of the application `identifier` for this user.
  std::filesystem::path config_dir(std::string_view identifier) const { return path() / "config" / identifier; }

 private:
  TempDir dir_;
  std::optional<std::string> home_;
  std::optional<std::string> xdg_config_home_;
};

}  // namespace test_support
