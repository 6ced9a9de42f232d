// Whole files read and written by the tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

// The bytes of `path`. Throws std::runtime_error naming the file when it cannot be opened,
// a missing file included.
std::string read_file(const std::filesystem::path& path);

// Replaces `path` with `bytes`, making its missing parent directories first. Throws
// std::runtime_error naming the file when it cannot be written.
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace test_support
