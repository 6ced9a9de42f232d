// A fresh directory for one test, removed with everything in it when the test ends.
#pragma once

#include <filesystem>

namespace test_support {

class TempDir {
 public:
  TempDir();  // under $TMPDIR, else /tmp; throws std::runtime_error when it cannot be made
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
