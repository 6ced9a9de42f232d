/*
 * Creates uniquely named directories that are removed with their objects, and points the home
 * variables into one of them while keeping the earlier values for restoring.
 */
#include "temp_dir.hpp"

#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace test_support {

namespace {
std::filesystem::path default_parent() {
  const char* base = std::getenv("TMPDIR");
  return base != nullptr && *base != '\0' ? base : "/tmp";
}
}  // namespace

TempDir::TempDir() : TempDir(default_parent()) {}

TempDir::TempDir(const std::filesystem::path& parent) {
  std::string pattern = (parent / "framework-test-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so pattern holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace {
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable stays distinct from an empty one, so restore() can unset it again.
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void restore(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}
}  // namespace

TemporaryHome::TemporaryHome() : home_(variable("HOME")), xdg_config_home_(variable("XDG_CONFIG_HOME")) {
  ::setenv("HOME", path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (path() / "config").c_str(), 1);
}

TemporaryHome::~TemporaryHome() {
  // The directory member is destroyed after this body, so the variables stop pointing into it
  // before it is removed.
  restore("HOME", home_);
  restore("XDG_CONFIG_HOME", xdg_config_home_);
}

}  // namespace test_support
