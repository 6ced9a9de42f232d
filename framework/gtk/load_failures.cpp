// Pages that could not be shown: a failed load of the main frame and a web process that
// ended. Both go to the window's handlers, so that the engine's own (English) error page
// never appears and a window is never left blank without a word.
#include <memory>
#include <string>
#include <utility>

#include "framework/url.hpp"
#include "gtk/backend.hpp"
#include "gtk/browser_window.hpp"
#include "gtk/callback.hpp"

namespace framework::gtk {
namespace {

// Loads that end without a page but are no failure: the navigation handler refused it,
// another load replaced it, or the answer became a download.
bool cancelled(const GError* error) {
  return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
         g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
         g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE) ||
         g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

LoadError classify(const GError* error) {
  // Only a certificate this workstation does not trust, or one the server asks of the user,
  // is a certificate matter; a failed handshake or a peer that speaks no TLS is a connection
  // that could not be made.
  if (error->domain == G_TLS_ERROR) {
    return error->code == G_TLS_ERROR_BAD_CERTIFICATE || error->code == G_TLS_ERROR_CERTIFICATE_REQUIRED
               ? LoadError::certificate
               : LoadError::connection;
  }
  if (error->domain == G_RESOLVER_ERROR) return LoadError::host_not_found;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_TIMED_OUT:
        return LoadError::timed_out;
      case G_IO_ERROR_HOST_NOT_FOUND:
        return LoadError::host_not_found;
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_CONNECTION_CLOSED:
      case G_IO_ERROR_NOT_CONNECTED:
        return LoadError::connection;
      case G_IO_ERROR_PROXY_FAILED:
      case G_IO_ERROR_PROXY_AUTH_FAILED:
      case G_IO_ERROR_PROXY_NEED_AUTH:
      case G_IO_ERROR_PROXY_NOT_ALLOWED:
        return LoadError::proxy;
      default:
        break;
    }
  }
  return LoadError::other;
}

std::string code(const GError* error) {
  return std::string(g_quark_to_string(error->domain)) + " " + std::to_string(error->code);
}

// The handler runs from the loop, once the engine is done with the failed load: a page
// loaded from within the signal would be replaced by what the engine does next (for a
// certificate, the cancelled load's own error page).
gboolean report(GtkBackend& backend, WebKitWebView* view, LoadFailure failure) {
  const BrowserWindow* window = backend.find(view);
  if (!window || !window->handles_load_failures()) return FALSE;
  backend.post([&backend, held = GObjectPtr<WebKitWebView>::ref(view), failure = std::move(failure)] {
    if (const BrowserWindow* still = backend.find(held.get())) still->load_failed(failure);
  });
  return TRUE;
}

// The engine now and then ends a main-frame load it could not make as merely cancelled: a
// connection it had kept turned out closed, and the one it made again was refused (measured
// with a server whose certificate changed during the session: about one load in three under
// load, with no TLS signal at all). When no other load took its place, the client makes the
// same connection itself, sends nothing on it, and reports what it meets.
struct CancelledLoad {
  GtkBackend& backend;
  GObjectPtr<WebKitWebView> view;
  std::string uri;    // the load that ended
  std::string shown;  // what the view showed then
  GObjectPtr<GSocketClient> client;
};

void cancelled_load_looked_into(GObject*, GAsyncResult* result, gpointer data) noexcept {
  guarded([&] {
    std::unique_ptr<CancelledLoad> load(static_cast<CancelledLoad*>(data));
    GError* raw = nullptr;
    auto connection = GObjectPtr<GSocketConnection>::adopt(
        g_socket_client_connect_to_uri_finish(load->client.get(), result, &raw));
    const GErrorPtr error(raw);
    // The connection was made: the load was a real cancellation, and the page stays as it is.
    if (!error) return;
    // Replaced meanwhile, or gone with its window.
    WebKitWebView* view = load->view.get();
    const gchar* shown = webkit_web_view_get_uri(view);
    if (!load->backend.find(view) || webkit_web_view_is_loading(view) || load->shown != (shown ? shown : "")) return;
    LoadFailure failure;
    failure.url = load->uri;
    failure.error = classify(error.get());
    failure.description = error->message ? error->message : "";
    failure.code = code(error.get());
    report(load->backend, view, std::move(failure));
  });
}

void look_into_cancelled_load(GtkBackend& backend, WebKitWebView* view, const gchar* uri) {
  auto url = uri ? Url::parse(uri) : Result<Url>(fail("no address"));
  if (!url || (url->scheme() != "https" && url->scheme() != "http")) return;
  const gchar* shown = webkit_web_view_get_uri(view);
  auto* load = new CancelledLoad{backend, GObjectPtr<WebKitWebView>::ref(view), uri, shown ? shown : "",
                                 GObjectPtr<GSocketClient>::adopt(g_socket_client_new())};
  // Through the proxy the desktop names, with the system's authorities, as the engine connects.
  g_socket_client_set_tls(load->client.get(), url->scheme() == "https");
  g_socket_client_connect_to_uri_async(load->client.get(), uri, url->scheme() == "https" ? 443 : 80, nullptr,
                                       cancelled_load_looked_into, load);
}

gboolean load_failed(WebKitWebView* view, WebKitLoadEvent, const gchar* uri, GError* error, gpointer data) noexcept {
  return guarded(FALSE, [&]() -> gboolean {
    auto& backend = *static_cast<GtkBackend*>(data);
    if (!error) return FALSE;
    if (cancelled(error)) {
      // Nothing to show; a window that handles failures shows no engine page for it either.
      const BrowserWindow* window = backend.find(view);
      if (!window || !window->handles_load_failures()) return FALSE;
      // The engine ends as cancelled a load whose certificate it could not present (the
      // token's PIN not given): that, and not the server, is why there is no page.
      if (auto unpresented = take_client_certificate_report(view, true)) {
        return report(backend, view,
                      LoadFailure{uri ? uri : "", LoadError::certificate, "the client certificate was not presented",
                                  code(error), unpresented->local, unpresented->failure});
      }
      if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
          g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        look_into_cancelled_load(backend, view, uri);
      }
      return TRUE;
    }
    LoadFailure failure{uri ? uri : "", classify(error), error->message ? error->message : "", code(error), {}, {}};
    // A server that asked for a client certificate and then ended the connection did so
    // because of it: the certificate not presented, or presented and turned down.
    if (auto asked = take_client_certificate_report(view); asked && error->domain != G_RESOLVER_ERROR) {
      failure.client_certificate = asked->local ? *asked->local
                                   : asked->presented ? ClientCertificateProblem::refused
                                                      : ClientCertificateProblem::required;
      failure.client_certificate_failure = asked->failure;
    }
    return report(backend, view, std::move(failure));
  });
}

// A certificate the system does not trust: reported as a failure of its own, and never
// offered to be accepted anyway.
gboolean load_failed_with_tls_errors(WebKitWebView* view, const gchar* uri, GTlsCertificate*,
                                     GTlsCertificateFlags flags, gpointer data) noexcept {
  return guarded(FALSE, [&]() -> gboolean {
    return report(*static_cast<GtkBackend*>(data), view,
                  LoadFailure{uri ? uri : "", LoadError::certificate, "the certificate is not trusted",
                              "tls-flags " + std::to_string(static_cast<unsigned>(flags)), {}, {}});
  });
}

void web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer backend) noexcept {
  guarded([&] {
    const BrowserWindow* window = static_cast<GtkBackend*>(backend)->find(view);
    if (!window) return;
    const gchar* uri = webkit_web_view_get_uri(view);
    window->web_process_ended(WebProcessEnded{
        uri ? uri : "",
        reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? ProcessEnd::memory_limit : ProcessEnd::crashed});
  });
}

}  // namespace

void follow_load_failures(GtkBackend& backend, WebKitWebView* view) {
  g_signal_connect(view, "load-failed", G_CALLBACK(load_failed), &backend);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(load_failed_with_tls_errors), &backend);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(web_process_terminated), &backend);
}

}  // namespace framework::gtk
