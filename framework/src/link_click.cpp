/*
 * Decides by button first: Ctrl and Shift count only for the keyboard and the primary button,
 * where either suffices.
 */
#include "link_click.hpp"

namespace framework::detail {

bool opens_in_new_window(const LinkActivation& link) {
  switch (link.button) {
    case PointerButton::middle: return true;
    case PointerButton::none:
    case PointerButton::primary: return link.control || link.shift;
    case PointerButton::other: return false;
  }
  return false;
}

}  // namespace framework::detail
