// C callbacks must never let an exception through: every trampoline runs its body here.
#pragma once

#include <type_traits>
#include <utility>

namespace framework::gtk {

// Runs `body` and answers its value, or `fallback` (the safe default: a navigation it
// could not decide is refused) if it throws.
template <class R, class F>
R guarded(R fallback, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    return fallback;
  }
}

// The same for callbacks that answer nothing.
template <class F>
void guarded(F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (...) {
  }
}

}  // namespace framework::gtk
