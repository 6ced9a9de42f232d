/*
 * Finds the running program's own file by reading the link Linux keeps at /proc/self/exe.
 */
#include <filesystem>
#include <system_error>

#include "framework/paths.hpp"

namespace framework::paths {

Result<std::filesystem::path> executable() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail(error.message());
  return path;
}

}  // namespace framework::paths
