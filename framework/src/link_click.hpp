// Internal: when following a link asks for a new window, the same in every backend. A
// backend describes how the user followed the link; the window's new-window handler then
// decides, as for a target="_blank" link.
#pragma once

namespace framework::detail {

enum class PointerButton {
  none,     // followed from the keyboard
  primary,
  middle,
  other,
};

struct LinkActivation {
  PointerButton button = PointerButton::none;
  bool control = false;  // Ctrl; Command on macOS
  bool shift = false;
};

// A link clicked with the middle button, or followed with Ctrl or Shift held (clicked with
// the primary button, or from the keyboard), asks for a new window; the engine would load it
// in place. Any other button keeps it in place. Pure.
bool opens_in_new_window(const LinkActivation& link);

}  // namespace framework::detail
