/*
 * Names the platform this binary was built for and turns such a name into lookup keys. The
 * operating system and processor are fixed by the preprocessor, and an unknown one stops the build
 * rather than yielding a wrong key at run time.
 */
#include "framework/updater/platform.hpp"

namespace framework::updater {
namespace {

#if defined(__linux__)
constexpr const char* kTarget = "linux";
constexpr const char* kBundleType = "tar.gz";
#elif defined(__APPLE__)
constexpr const char* kTarget = "darwin";
constexpr const char* kBundleType = "app";
#elif defined(_WIN32)
constexpr const char* kTarget = "windows";
constexpr const char* kBundleType = "msi";
#else
#error "unknown target operating system for the updater"
#endif

#if defined(__x86_64__) || defined(_M_X64)
constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr const char* kArch = "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
constexpr const char* kArch = "i686";
#elif defined(__arm__)
constexpr const char* kArch = "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
constexpr const char* kArch = "riscv64";
#else
#error "unknown target processor for the updater"
#endif

}  // namespace

Platform build_platform() { return Platform{kTarget, kArch, kBundleType}; }

std::vector<std::string> platform_keys(const Platform& platform) {
  const std::string base = platform.target + "-" + platform.arch;
  // The more specific key comes first: linux, x86_64 and tar.gz give "linux-x86_64-tar.gz", then
  // "linux-x86_64".
  return {base + "-" + platform.bundle_type, base};
}

}  // namespace framework::updater
