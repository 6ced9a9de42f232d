// The URL parser, alone and against a base: never crashes, and what it accepts serialises
// to a text that parses back to the same URL (with the same origin).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/url.hpp"

namespace {

void check_round_trip(const framework::Url& url) {
  auto again = framework::Url::parse(url.href());
  if (!again || again->href() != url.href()) __builtin_trap();
  const framework::Origin origin = url.origin();
  if (!origin.is_opaque() && origin.serialize() != again->origin().serialize()) __builtin_trap();
  (void)url.host();
  (void)url.pathname();
  (void)url.search();
  (void)url.hash();
}

}  // namespace

// The input is one address, or a base, a line feed and an address resolved against it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto url = framework::Url::parse(input)) check_round_trip(*url);
  const std::size_t line = input.find('\n');
  if (line == std::string_view::npos) return 0;
  auto base = framework::Url::parse(input.substr(0, line));
  if (!base) return 0;
  if (auto url = framework::Url::parse(input.substr(line + 1), &*base)) check_round_trip(*url);
  return 0;
}
