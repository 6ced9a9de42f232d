// The web context shared by every window, with the two custom schemes:
//   app://localhost/<path>      the compiled-in files, HTML with the content security policy
//   ipc://localhost/<command>   the page bridge: a POST whose body is the arguments' JSON
#include <libsoup/soup.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/bridge.hpp"
#include "app/builtin_commands.hpp"
#include "framework/url.hpp"
#include "gtk/backend.hpp"
#include "gtk/browser_window.hpp"
#include "gtk/callback.hpp"
#include "gtk/spell_checking.hpp"

namespace framework::gtk {
namespace {

constexpr const char* kIpcScheme = "ipc";

// The bridge's transport on WebKitGTK: a fetch POST to ipc://localhost/<command>, the one
// way that tells the native side the caller's origin (its Origin header) and its web view.
// `fetch` is taken as the script starts, before any page script could replace it.
constexpr const char* kIpcTransport = R"JS((function () {
    const post = window.fetch.bind(window);
    return function (command, body) {
      return post("ipc://localhost/" + encodeURIComponent(command), {
        method: "POST",
        headers: { "Content-Type": "text/plain" },
        body: body,
      }).then(function (response) {
        return response.text().then(function (text) { return { ok: response.ok, text: text }; });
      });
    };
  })())JS";

void finish(WebKitURISchemeRequest* request, guint status, const char* reason, const std::string& content_type,
            std::string body, const std::vector<std::pair<std::string, std::string>>& headers) {
  GBytesPtr bytes(g_bytes_new(body.data(), body.size()));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), soup_headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) noexcept {
  guarded([&] {
    auto& backend = *static_cast<GtkBackend*>(data);
    auto url = Url::parse(webkit_uri_scheme_request_get_uri(request));
    std::optional<Asset> asset;
    if (url && is_asset_url(*url)) asset = backend.app().context.assets.get(url->pathname());
    if (!asset) {
      finish(request, 404, "Not Found", "text/plain; charset=utf-8", "Not Found", {});
      return;
    }
    std::vector<std::pair<std::string, std::string>> headers;
    if (asset->is_html) headers.emplace_back("Content-Security-Policy", backend.app().context.content_security_policy);
    finish(request, 200, "OK", asset->mime_type, std::move(asset->bytes), headers);
  });
}

// At most `limit` bytes of the request's body; fails, without reading on, when there are more.
Result<std::string> read_body(WebKitURISchemeRequest* request, std::size_t limit) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);  // transfer full, may be null
  if (!stream) return body;
  auto owned = GObjectPtr<GInputStream>::adopt(stream);
  char buffer[16384];
  for (;;) {
    GError* raw = nullptr;
    gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, &raw);
    GErrorPtr error(raw);
    if (n < 0) return fail(error ? error->message : "the body could not be read");
    if (n == 0) return body;
    if (body.size() + static_cast<std::size_t>(n) > limit) return fail("more than " + std::to_string(limit) + " bytes");
    body.append(buffer, static_cast<std::size_t>(n));
  }
}

std::optional<std::uint64_t> content_length(SoupMessageHeaders* headers) {
  if (!headers) return std::nullopt;
  const char* text = soup_message_headers_get_one(headers, "Content-Length");
  if (!text) return std::nullopt;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0') return std::nullopt;
  return value;
}

// The page bridge: the request is described to the portable protocol, which decides and
// answers it exactly once.
void serve_invocation(WebKitURISchemeRequest* request, gpointer data) noexcept {
  guarded([&] {
    auto& backend = *static_cast<GtkBackend*>(data);
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin_header = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    const char* method = webkit_uri_scheme_request_get_http_method(request);

    detail::BridgeRequest call;
    call.method = method ? method : "";
    call.url = webkit_uri_scheme_request_get_uri(request);
    call.origin = origin_header ? origin_header : "null";
    call.content_length = content_length(headers);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    if (const BrowserWindow* window = view ? backend.find(view) : nullptr) {
      call.window_label = window->label();
      const gchar* shown = webkit_web_view_get_uri(view);
      call.page_url = shown ? shown : "";
    }

    auto held = GObjectPtr<WebKitURISchemeRequest>::ref(request);
    const std::string allowed_origin = call.origin;
    detail::serve_bridge(
        backend.app(), std::move(call), [&](std::size_t limit) { return read_body(request, limit); },
        [held, allowed_origin](detail::BridgeAnswer answer) {
          finish(held.get(), static_cast<guint>(answer.status), answer.reason.c_str(), answer.content_type,
                 std::move(answer.body), {{"Access-Control-Allow-Origin", allowed_origin}});
        });
  });
}

}  // namespace

const std::string& bridge_page_script() {
  static const std::string script = detail::bridge_script(kIpcTransport);
  return script;
}

GObjectPtr<WebKitWebContext> make_web_context(GtkBackend& backend, SandboxProbe sandbox) {
  // One persistent store for every window, so cookies and storage are shared; in memory
  // only when the platform knows no home folder to keep it in.
  auto data = backend.data_dir();
  auto cache = backend.cache_dir();
  auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(
      data && cache ? webkit_website_data_manager_new("base-data-directory", data->c_str(), "base-cache-directory",
                                                      cache->c_str(), nullptr)
                    : webkit_website_data_manager_new_ephemeral());
  auto context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  enable_sandbox(context.get(), std::move(sandbox));
  // Cookies too: without a file of their own WebKit keeps them in memory only, and a
  // login would be lost at every start. Each change is written at once.
  if (data && cache) {
    g_mkdir_with_parents(data->c_str(), 0700);
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                                 (*data / "cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }

  const std::string asset_scheme(kAssetScheme);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, asset_scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, asset_scheme.c_str());
  // The bridge must be reachable from https pages without counting as mixed content.
  webkit_security_manager_register_uri_scheme_as_secure(security, kIpcScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kIpcScheme);

  webkit_web_context_register_uri_scheme(context.get(), asset_scheme.c_str(), serve_asset, &backend, nullptr);
  webkit_web_context_register_uri_scheme(context.get(), kIpcScheme, serve_invocation, &backend, nullptr);
  prepare_spell_checking(context.get(), backend.app().context.spell_checking_languages);
  return context;
}

}  // namespace framework::gtk
