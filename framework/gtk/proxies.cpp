// The proxies of the framework's HTTP client, asked of GIO's default resolver: the one the
// web views' network process follows, so that pages and the client's own requests take
// the same road (the desktop's proxy settings, or the environment where it has none).
#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/http.hpp"
#include "gtk/gobject.hpp"
#include "gtk/web_context.hpp"

namespace framework::gtk {
namespace {

class GioProxies final : public http::ProxyResolver {
 public:
  explicit GioProxies(GObjectPtr<GProxyResolver> resolver) : resolver_(std::move(resolver)) {}

  // GIO's resolvers answer from any thread.
  Result<std::vector<std::string>> proxies_for(const std::string& url) const override {
    GError* raw_error = nullptr;
    GStrvPtr answer(g_proxy_resolver_lookup(resolver_.get(), url.c_str(), nullptr, &raw_error));
    GErrorPtr error(raw_error);
    if (error) return fail(error->message);
    std::vector<std::string> proxies;
    for (gchar** entry = answer.get(); entry && *entry; ++entry) proxies.emplace_back(*entry);
    return proxies;
  }

 private:
  GObjectPtr<GProxyResolver> resolver_;
};

}  // namespace

void use_desktop_proxies() {
  // Made here, on the main thread, so that the desktop resolver hears setting changes
  // through the main loop.
  http::use_platform_proxies(std::make_shared<GioProxies>(GObjectPtr<GProxyResolver>::ref(g_proxy_resolver_get_default())));
}

}  // namespace framework::gtk
