// Semantic versions: parsing, the canonical text, and the order.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/updater/semver.hpp"

using framework::updater::Version;

// The input is two versions separated by a line feed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t line = input.find('\n');
  auto a = Version::parse(input.substr(0, line));
  if (a) {
    // The canonical text parses back to an equal version.
    auto again = Version::parse(a->to_string());
    if (!again || *again != *a || again->to_string() != a->to_string()) __builtin_trap();
  }
  if (line == std::string_view::npos || !a) return 0;
  auto b = Version::parse(input.substr(line + 1));
  if (!b) return 0;
  // A total order: antisymmetric, and equality agrees with it.
  const auto ab = *a <=> *b;
  const auto ba = *b <=> *a;
  if ((ab < 0) != (ba > 0) || (ab == 0) != (ba == 0) || (ab == 0) != (*a == *b)) __builtin_trap();
  if (framework::updater::is_update(*a, *b, false) != (ab > 0)) __builtin_trap();
  return 0;
}
