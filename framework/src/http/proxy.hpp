// The proxy a request goes through, from a resolver's answer, in the form libcurl takes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/http.hpp"

namespace framework::http::detail {

struct ChosenProxy {
  std::string address;  // for libcurl, credentials included; empty = a direct connection
  std::string name;     // for failure texts: scheme, host and port, never the credentials
};

// The first usable entry of `answers`: "direct://", or a proxy of a kind libcurl speaks.
// Entries of other kinds, or that do not parse, are passed over; none usable = direct.
// Plain "socks" (any version, as GIO says it) and "socks5" let the proxy resolve names, as
// GIO's own client does. Pure.
ChosenProxy choose_proxy(const std::vector<std::string>& answers);

// The resolver installed by use_platform_proxies, or null. Any thread.
std::shared_ptr<const ProxyResolver> platform_proxies();

}  // namespace framework::http::detail
