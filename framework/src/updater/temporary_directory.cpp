#include "temporary_directory.hpp"

#include <stdlib.h>

#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "messages.hpp"

namespace framework::updater::detail {

namespace fs = std::filesystem;

Result<TemporaryDirectory> TemporaryDirectory::create(const fs::path& parent) {
  std::error_code error;
  const fs::path resolved = fs::canonical(parent, error);
  if (error) return fail(std::string(messages::kTemporaryDirectory));
  std::string pattern = (resolved / "update-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) return fail(std::string(messages::kTemporaryDirectory));
  return TemporaryDirectory(fs::path(buffer.data()));
}

TemporaryDirectory::TemporaryDirectory(TemporaryDirectory&& other) noexcept
    : path_(std::exchange(other.path_, fs::path())) {}

TemporaryDirectory& TemporaryDirectory::operator=(TemporaryDirectory&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, fs::path());
  }
  return *this;
}

TemporaryDirectory::~TemporaryDirectory() { remove(); }

void TemporaryDirectory::remove() noexcept {
  if (path_.empty()) return;
  try {
    // An archive may have made read-only directories; their owner may always open them up
    // again, and must, or their content could not be removed.
    std::error_code error;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
    error.clear();
    for (fs::recursive_directory_iterator it(path_, error), end; !error && it != end; it.increment(error)) {
      std::error_code ignored;
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      }
    }
    fs::remove_all(path_, error);
  } catch (...) {
    // Leaving a stray folder in the temporary area is the lesser harm.
  }
  path_.clear();
}

}  // namespace framework::updater::detail
