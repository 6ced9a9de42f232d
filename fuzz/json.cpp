// The strict JSON decoder: never crashes, and what it accepts serialises to a text it
// accepts again as the same value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (bool skip : {false, true}) {
    auto value = framework::json::parse(input, {.skip_byte_order_marks = skip});
    if (!value) continue;
    // Strings it accepted are UTF-8, so serialising never throws.
    auto again = framework::json::parse(value->dump());
    if (!again || *again != *value) __builtin_trap();
  }
  (void)framework::json::parse_object(input);
  return 0;
}
