// The one rule for an exception that reaches a place where no caller can take it: a C
// callback (GTK, WebKit, GLib), a task posted to the event loop, a background task. Such
// an exception is a programming error, a broken invariant: the process writes where it
// happened and what the exception said to standard error, and ends at once (abort).
// Nothing is swallowed, and nothing runs on with a half-done step.
#pragma once

#include <string_view>

namespace framework::detail {

// Call from inside a `catch` block (the exception in flight is described) or anywhere
// else (only `where` is written). Never returns. Any thread.
[[noreturn]] void abort_on_exception(std::string_view where) noexcept;

}  // namespace framework::detail
