// The HTTP client every updater request goes through.
#pragma once

#include "framework/http.hpp"
#include "framework/updater/updater.hpp"

namespace framework::updater::detail {

// A client with the updater's User-Agent, the system's trust (plus the test CA, if any),
// no overall time limit but the stall limit of `options`, https alone unless `config`
// allows plain transport, and bodies of at most `max_body_bytes`.
Result<http::Client> make_client(const UpdaterOptions& options, const UpdaterConfig& config, std::size_t max_body_bytes);

// The reason phrase of a status, for answers that carry none (HTTP/2 has no phrases).
std::string_view standard_reason(long status);

}  // namespace framework::updater::detail
