// Internal: the page zoom's steps, the same in every backend. A backend reads its keys and
// its wheel and applies the level these rules give to its web view.
#pragma once

#include <optional>

namespace framework::detail {

enum class ZoomChange { out, in, reset };

// The change the key typing `character` asks for with the zoom modifier (Ctrl; Command on
// macOS) held: "-" out, "=" or "+" in, "0" back to 1. None for any other key. Pure.
std::optional<ZoomChange> zoom_change_for(char32_t character);

// The level after `change` from `current`: steps of 0.2 between 0.2 and 10, always a whole
// number of steps, so repeated steps never drift; reset gives 1. Pure.
double zoom_after(double current, ZoomChange change);

// A wheel turned with the zoom modifier held. A notch is one step (up: in); the small deltas
// of a touchpad add up to whole steps. A new page starts again from nothing.
class ZoomWheel {
 public:
  // Adds a vertical delta (negative: up) and answers the whole steps it completes,
  // positive to zoom in, negative to zoom out.
  int steps(double delta_y);
  void reset() { pending_ = 0; }

 private:
  double pending_ = 0;
};

}  // namespace framework::detail
