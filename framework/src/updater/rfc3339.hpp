// Checking RFC 3339 date-time texts such as "2024-05-01T12:30:00.5+02:00".
#pragma once

#include <string_view>

#include "framework/result.hpp"

namespace framework::updater::detail {

// Succeeds when `text` is one whole RFC 3339 date-time with every field in range (leap
// years and leap seconds included); otherwise fails with a short reason. Pure.
Result<void> check_rfc3339(std::string_view text);

}  // namespace framework::updater::detail
