// The host parser: turns the host text of a URL into its serialised host.
#pragma once

#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace framework::url_detail {

// Bytes never allowed in any host, and the wider set never allowed in a domain.
bool is_forbidden_host_code_point(unsigned char c);
bool is_forbidden_domain_code_point(unsigned char c);

// Parses `input` (still percent-encoded, UTF-8) into a serialised host: "[v6]", dotted
// IPv4, an ASCII domain, or for non-special URLs (`is_opaque`) a percent-encoded opaque
// host. Fails with a short English description.
Result<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace framework::url_detail
