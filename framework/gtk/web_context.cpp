// The web context shared by every window, with the two custom schemes:
//   app://localhost/<path>      the compiled-in files, HTML with the content security policy
//   ipc://localhost/<command>   the page bridge: a POST whose body is the arguments' JSON
#include <libsoup/soup.h>

#include <string>
#include <vector>

#include "framework/spelling.hpp"
#include "framework/url.hpp"
#include "gtk/backend.hpp"
#include "gtk/callback.hpp"

namespace framework::gtk {
namespace {

constexpr const char* kIpcScheme = "ipc";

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
    if (url && url->hostname() == "localhost") asset = backend.app().context.assets.get(url->pathname());
    if (!asset) {
      finish(request, 404, "Not Found", "text/plain; charset=utf-8", "Not Found", {});
      return;
    }
    std::vector<std::pair<std::string, std::string>> headers;
    if (asset->is_html) headers.emplace_back("Content-Security-Policy", backend.app().context.content_security_policy);
    finish(request, 200, "OK", asset->mime_type, std::move(asset->bytes), headers);
  });
}

std::string read_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);  // transfer full, may be null
  if (!stream) return body;
  auto owned = GObjectPtr<GInputStream>::adopt(stream);
  char buffer[16384];
  for (;;) {
    gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    body.append(buffer, static_cast<std::size_t>(n));
  }
  return body;
}

void serve_invocation(WebKitURISchemeRequest* request, gpointer data) noexcept {
  guarded([&] {
    auto& backend = *static_cast<GtkBackend*>(data);
    SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin_header = request_headers ? soup_message_headers_get_one(request_headers, "Origin") : nullptr;
    const std::string origin = origin_header ? origin_header : "null";
    std::vector<std::pair<std::string, std::string>> cors = {{"Access-Control-Allow-Origin", origin}};

    auto refuse = [&](const std::string& message) {
      finish(request, 400, "Bad Request", "text/plain; charset=utf-8", message, cors);
    };
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (!method || std::string_view(method) != "POST") return refuse("the bridge only answers POST requests");
    BrowserWindow* window = backend.find(webkit_uri_scheme_request_get_web_view(request));
    if (!window) return refuse("the calling page has no window");
    auto url = Url::parse(webkit_uri_scheme_request_get_uri(request));
    if (!url || url->hostname() != "localhost") return refuse("unknown bridge address");
    std::string command = url->pathname().substr(1);

    auto args = json::parse(read_body(request));
    access::Caller caller{window->label, origin == kAssetOrigin, origin};
    auto held = GObjectPtr<WebKitURISchemeRequest>::ref(request);
    backend.app().invoke(command, args ? std::move(*args) : json::Value::object(), caller,
                         [held, cors](Result<json::Value> result) {
                           if (result) {
                             finish(held.get(), 200, "OK", "application/json", result->dump(), cors);
                           } else {
                             finish(held.get(), 400, "Bad Request", "text/plain; charset=utf-8", result.error(), cors);
                           }
                         });
  });
}

// WebKit's checker goes through enchant, which finds the hunspell dictionaries installed on
// the system; a language without a dictionary is skipped.
void enable_spell_checking(WebKitWebContext* context, const std::vector<std::string>& preferred) {
  if (preferred.empty()) return;
  const gchar* const* locales = g_get_language_names();  // the most specific first
  const auto languages = spell_checking_languages(preferred, locales && locales[0] ? locales[0] : "");
  std::vector<const gchar*> names;
  for (const auto& language : languages) names.push_back(language.c_str());
  names.push_back(nullptr);
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  webkit_web_context_set_spell_checking_languages(context, names.data());
}

std::string user_directory(const char* base, const std::string& identifier) {
  return std::string(base) + "/" + identifier;
}

}  // namespace

GObjectPtr<WebKitWebContext> make_web_context(GtkBackend& backend) {
  const std::string& identifier = backend.app().context.identifier;
  // One persistent store for every window, so cookies and storage are shared.
  auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", user_directory(g_get_user_data_dir(), identifier).c_str(), "base-cache-directory",
      user_directory(g_get_user_cache_dir(), identifier).c_str(), nullptr));
  auto context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));

  const std::string asset_scheme(kAssetScheme);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, asset_scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, asset_scheme.c_str());
  // The bridge must be reachable from https pages without counting as mixed content.
  webkit_security_manager_register_uri_scheme_as_secure(security, kIpcScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kIpcScheme);

  webkit_web_context_register_uri_scheme(context.get(), asset_scheme.c_str(), serve_asset, &backend, nullptr);
  webkit_web_context_register_uri_scheme(context.get(), kIpcScheme, serve_invocation, &backend, nullptr);
  enable_spell_checking(context.get(), backend.app().context.spell_checking_languages);
  return context;
}

}  // namespace framework::gtk
