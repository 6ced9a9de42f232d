#include "renderer_choice.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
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

GraphicsFacts read_graphics_facts() {
  GraphicsFacts facts;
  facts.chosen_by_user = std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER") != nullptr;
  if (const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE")) facts.libgl_always_software = software;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/dev/dri", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // A render node the user may not open (not in its group) is no GPU for Mesa either.
    if (name.starts_with("renderD") && ::access(it->path().c_str(), R_OK | W_OK) == 0) {
      facts.render_node_usable = true;
      break;
    }
  }
  return facts;
}

}  // namespace framework::detail
