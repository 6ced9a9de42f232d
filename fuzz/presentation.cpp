// The decoder of the server's presentation ("api/bureau").
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "serveur/verification.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view corps(reinterpret_cast<const char*>(data), size);
  // An accepted body always names the software exactly.
  if (solvane::presente_solvane(corps) && corps.find("\"solvane\"") == std::string_view::npos &&
      corps.find("\\u") == std::string_view::npos) {
    __builtin_trap();
  }
  return 0;
}
