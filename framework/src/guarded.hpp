// Code called from C (a toolkit's signal, a delegate, a library's callback) must never let
// an exception through: every such entry runs its body here, under the one rule of
// invariant.hpp. An exception that reaches it is a programming error, written to standard
// error with `where` (the kind of callback), and the process aborts. Nothing is swallowed.
#pragma once

#include <string_view>
#include <utility>

#include "invariant.hpp"

namespace framework::detail {

// Runs `body` and answers its value. `answer_type` only names the type the C caller
// expects: an exception never returns from here.
template <class R, class F>
R guarded(std::string_view where, [[maybe_unused]] R answer_type, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    abort_on_exception(where);
  }
}

// The same for callbacks that answer nothing.
template <class F>
void guarded(std::string_view where, F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (...) {
    abort_on_exception(where);
  }
}

}  // namespace framework::detail
