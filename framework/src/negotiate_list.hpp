// The list of addresses WebKit's network process may answer a "Negotiate" challenge for,
// in the form libsoup reads from its environment (SOUP_GSSAPI_TRUSTED_URIS).
#pragma once

#include <string>
#include <vector>

#include "framework/url.hpp"

namespace framework::detail {

// The variable's value for `origins`: their serialisations joined by commas. libsoup
// matches an address by scheme, host (ignoring case) and port, the scheme's default port
// filled in, so an origin's serialisation means exactly that origin. An opaque origin, or
// one whose host holds a comma (which would split it), is left out. With nothing left the
// value is one address that no request has (about:blank): libsoup reads an empty list, or
// one with nothing it can parse, as "every https address". Pure; any thread.
std::string negotiate_trusted_list(const std::vector<Origin>& origins);

}  // namespace framework::detail
