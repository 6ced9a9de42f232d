/*
 * Turns keys and wheel movement into zoom changes and computes the resulting level. Levels are
 * handled as whole fifths and become a double only on return, which stops rounding errors from
 * piling up.
 */
#include "zoom_steps.hpp"

#include <algorithm>
#include <cmath>

namespace framework::detail {
namespace {

// The level is counted in fifths, so the bounds and the steps are exact.
constexpr long kFifthsMin = 1;   // 0.2
constexpr long kFifthsMax = 50;  // 10
constexpr long kFifthsOne = 5;   // 1

}  // namespace

std::optional<ZoomChange> zoom_change_for(char32_t character) {
  switch (character) {
    case U'-': return ZoomChange::out;
    case U'=':
    case U'+': return ZoomChange::in;
    case U'0': return ZoomChange::reset;
    default: return std::nullopt;
  }
}

double zoom_after(double current, ZoomChange change) {
  // Snaps to the nearest fifth first: 1.25 becomes 6, so zooming in gives 7, or 1.4.
  long fifths = std::lround(current * 5.0);
  switch (change) {
    // Clamping follows the step, so a level of 12 zoomed out lands on 10.
    case ZoomChange::out: fifths = std::clamp(fifths - 1, kFifthsMin, kFifthsMax); break;
    case ZoomChange::in: fifths = std::clamp(fifths + 1, kFifthsMin, kFifthsMax); break;
    case ZoomChange::reset: fifths = kFifthsOne; break;
  }
  return static_cast<double>(fifths) / 5.0;
}

// The remainder stays for the next call: -2.5 answers 2 and leaves -0.5 pending.
int ZoomWheel::steps(double delta_y) {
  pending_ += delta_y;
  int in = 0;
  for (; pending_ <= -1; pending_ += 1) ++in;
  for (; pending_ >= 1; pending_ -= 1) --in;
  return in;
}

}  // namespace framework::detail
