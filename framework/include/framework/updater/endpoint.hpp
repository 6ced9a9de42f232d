// The update endpoint: a URL template whose placeholders {{target}}, {{arch}},
// {{bundle_type}} and {{current_version}} are filled for each check.
#pragma once

#include <string_view>

#include "framework/result.hpp"
#include "framework/updater/platform.hpp"
#include "framework/url.hpp"

namespace framework::updater {

// The serialised `server` immediately followed by `path_template` (no separator added),
// parsed as a URL. Fails with the URL parser's message. Pure.
Result<Url> join_endpoint(const Url& server, std::string_view path_template);

// Refuses an endpoint whose scheme is not exactly "https", with "The configured updater
// endpoint must use a secure protocol like `https`.", unless `allow_insecure` is set. Pure.
Result<void> check_endpoint_scheme(const Url& endpoint, bool allow_insecure);

// The request URL of one check: every placeholder replaced in the endpoint's serialisation,
// the percent-encoded forms ("%7B%7Btarget%7D%7D"…) first, then the literal ones. The
// current version has its control characters, "+" and non-ASCII bytes percent-encoded. Pure.
Result<Url> fill_endpoint(const Url& endpoint, const Platform& platform, std::string_view current_version);

}  // namespace framework::updater
