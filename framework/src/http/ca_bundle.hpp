// The certificate authorities a client trusts when a test adds one of its own.
#pragma once

#include <string>

#include "framework/result.hpp"

namespace framework::http::detail {

// The PEM text of the system's bundle followed by the file `extra_ca_file`. Adding to the
// system's list, rather than replacing it, keeps every authority the workstation trusts.
// Fails when either file cannot be read.
Result<std::string> bundle_with(const std::string& extra_ca_file);

}  // namespace framework::http::detail
