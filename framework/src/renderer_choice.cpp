#include "renderer_choice.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace framework::detail {
namespace {

// Mesa's reading of a boolean variable: these words, in any case, are true; anything else
// (including 0, false and no) is false.
bool mesa_true(std::string value) {
  std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
  return value == "1" || value == "true" || value == "yes" || value == "y";
}

}  // namespace

bool prefer_shared_memory_frames(const GraphicsFacts& facts) {
  if (facts.chosen_by_user) return false;
  if (facts.libgl_always_software && mesa_true(*facts.libgl_always_software)) return true;
  return !facts.render_node_usable;
}

}  // namespace framework::detail
