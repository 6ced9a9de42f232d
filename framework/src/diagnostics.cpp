// The portable half of the support facts: the proxies an HTTP client would be given, told
// without their credentials.
#include "framework/diagnostics.hpp"

#include "framework/url.hpp"
#include "http/proxy.hpp"

namespace framework::diagnostics {

std::string without_credentials(std::string_view proxy) {
  auto url = Url::parse(proxy);
  // Without a host there is no user info to take out, only text that may hide one.
  if (!url || !url->has_host()) return proxy.find('@') == std::string_view::npos ? std::string(proxy) : "…";
  // The user name too: on most networks it is the person's own login.
  const bool credentials = !url->username().empty() || !url->password().empty();
  return url->scheme() + "://" + (credentials ? "…@" : "") + url->host();
}

Result<std::vector<std::string>> proxies_for(const std::string& url) {
  auto resolver = http::detail::platform_proxies();
  if (!resolver) return std::vector<std::string>{"direct://"};
  auto answers = resolver->proxies_for(url);
  if (!answers) return answers.failure();
  std::vector<std::string> shown;
  for (const std::string& answer : *answers) shown.push_back(without_credentials(answer));
  if (shown.empty()) shown.emplace_back("direct://");
  return shown;
}

}  // namespace framework::diagnostics
