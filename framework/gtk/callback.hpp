// C callbacks must never let an exception through: every trampoline runs its body here,
// under the framework's one rule (invariant.hpp): an exception that reaches a callback is
// a programming error, written to standard error with the callback's kind, and the
// process aborts. Nothing is swallowed.
#pragma once

#include <type_traits>
#include <utility>

#include "invariant.hpp"

namespace framework::gtk {

inline constexpr const char* kCallbackFailure = "uncaught exception in a GTK or WebKit callback";

// Runs `body` and answers its value. `answer_type` only names the type the C caller
// expects: an exception never returns from here.
template <class R, class F>
R guarded([[maybe_unused]] R answer_type, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    detail::abort_on_exception(kCallbackFailure);
  }
}

// The same for callbacks that answer nothing.
template <class F>
void guarded(F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (...) {
    detail::abort_on_exception(kCallbackFailure);
  }
}

}  // namespace framework::gtk
