// Pages that could not be shown: a failed load of the main frame and a web process that
// ended. Both go to the window's handlers, so that the engine's own (English) error page
// never appears and a window is never left blank without a word.
#include <string>
#include <utility>

#include "gtk/backend.hpp"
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
  if (error->domain == G_TLS_ERROR) return LoadError::certificate;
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

gboolean load_failed(WebKitWebView* view, WebKitLoadEvent, const gchar* uri, GError* error, gpointer data) noexcept {
  return guarded(FALSE, [&]() -> gboolean {
    auto& backend = *static_cast<GtkBackend*>(data);
    if (!error) return FALSE;
      if (cancelled(error)) {
      // Nothing to show; a window that handles failures shows no engine page for it either.
      const BrowserWindow* window = backend.find(view);
      return window && window->handles_load_failures() ? TRUE : FALSE;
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
