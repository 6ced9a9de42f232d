// GTK, GLib and WebKit callbacks run their bodies under the framework's guard (guarded.hpp),
// which names them in what it writes before the process aborts.
#pragma once

#include <utility>

#include "guarded.hpp"

namespace framework::gtk {

inline constexpr const char* kCallbackFailure = "uncaught exception in a GTK or WebKit callback";

template <class R, class F>
R guarded(R answer_type, F&& body) noexcept {
  return detail::guarded(kCallbackFailure, answer_type, std::forward<F>(body));
}

template <class F>
void guarded(F&& body) noexcept {
  detail::guarded(kCallbackFailure, std::forward<F>(body));
}

}  // namespace framework::gtk
