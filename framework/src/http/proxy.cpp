#include "proxy.hpp"

#include <cstdint>
#include <mutex>
#include <string_view>
#include <utility>

#include "framework/url.hpp"

namespace framework::http {
namespace {

std::mutex platform_mutex;
std::shared_ptr<const ProxyResolver> platform_resolver;

// The scheme libcurl knows the same kind of proxy by; empty for kinds it does not speak.
std::string_view curl_scheme(std::string_view scheme) {
  if (scheme == "http") return "http";
  if (scheme == "https") return "https";
  if (scheme == "socks" || scheme == "socks5" || scheme == "socks5h") return "socks5h";
  if (scheme == "socks4a") return "socks4a";
  if (scheme == "socks4") return "socks4";
  return {};
}

}  // namespace

void use_platform_proxies(std::shared_ptr<const ProxyResolver> resolver) {
  std::lock_guard lock(platform_mutex);
  platform_resolver = std::move(resolver);
}

namespace detail {

std::shared_ptr<const ProxyResolver> platform_proxies() {
  std::lock_guard lock(platform_mutex);
  return platform_resolver;
}

ChosenProxy choose_proxy(const std::vector<std::string>& answers) {
  for (const std::string& answer : answers) {
    auto url = Url::parse(answer);
    if (!url) continue;
    if (url->scheme() == "direct") return {};
    const std::string_view scheme = curl_scheme(url->scheme());
    if (scheme.empty() || url->hostname().empty()) continue;
    // The parser drops a special scheme's default port; socks proxies listen on 1080.
    const std::uint16_t port =
        url->port_number().value_or(scheme == "http" ? 80 : scheme == "https" ? 443 : 1080);
    // The user info stays percent-encoded: libcurl decodes the proxy's credentials itself.
    std::string credentials;
    if (!url->username().empty() || !url->password().empty()) {
      credentials = url->username();
      if (!url->password().empty()) credentials += ":" + url->password();
      credentials += "@";
    }
    const std::string place = url->hostname() + ":" + std::to_string(port);
    return {std::string(scheme) + "://" + credentials + place, url->scheme() + "://" + place};
  }
  return {};
}

}  // namespace detail
}  // namespace framework::http
