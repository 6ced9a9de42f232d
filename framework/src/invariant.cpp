#include "invariant.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace framework::detail {

void abort_on_exception(std::string_view where) noexcept {
  const char* what = nullptr;
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
      what = "an exception of unknown type";
    }
  }
  // stdio rather than iostreams: nothing here may throw. `what` stays valid: the caller's
  // catch block keeps the exception alive.
  if (what) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(where.size()), where.data(), what);
  } else {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(where.size()), where.data());
  }
  std::fflush(stderr);
  std::abort();
}

}  // namespace framework::detail
