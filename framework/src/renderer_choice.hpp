// Which way the web views hand their frames to the window, from what the machine has.
#pragma once

#include <optional>
#include <string>

namespace framework::detail {

struct GraphicsFacts {
  bool chosen_by_user = false;         // WEBKIT_DISABLE_DMABUF_RENDERER is already set, to anything
  std::optional<std::string> libgl_always_software;  // LIBGL_ALWAYS_SOFTWARE, when set
  bool render_node_usable = false;     // a GPU render node (/dev/dri/renderD*) we may open
};

// True when the DMA-BUF path should be switched off: only a software OpenGL renderer can
// draw here (no render node we may use, or software forced), and the user has not chosen.
// With a GPU, WebKit's default stays. Pure; any thread.
bool prefer_shared_memory_frames(const GraphicsFacts& facts);

}  // namespace framework::detail
