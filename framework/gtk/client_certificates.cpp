// Client certificates for pages: WebKit's network process asks through the view's
// "authenticate" signal, first for the certificate, then for the token's PIN when it needs
// one. Both go only to an origin the window's handler names a certificate for.
#include <cstring>
#include <optional>
#include <utility>

#include "gtk/backend.hpp"
#include "gtk/browser_window.hpp"
#include "gtk/callback.hpp"
#include "gtk/gobject.hpp"

namespace framework::gtk {
namespace {

// Answers a server's request for a client certificate in up to two rounds of the same signal, and
// keeps the outcome in a record attached to the view. The certificate round starts that record
// afresh. A dismissed PIN question amends the same record later, so a refusal there adds to what
// the first round wrote. Code that handles a failed load can take the record once, and a page that
// commits clears it.
constexpr char kReportKey[] = "framework-client-certificate";

// Creates the record on first use and hands it to the view object, which deletes it when the view
// is finalized or the key is set again. Callers assign into the record rather than replace it, so
// the reference holds as long as the view does.
ClientCertificateReport& report_of(WebKitWebView* view) {
  auto* report = static_cast<ClientCertificateReport*>(g_object_get_data(G_OBJECT(view), kReportKey));
  if (report == nullptr) {
    report = new ClientCertificateReport;
    g_object_set_data_full(G_OBJECT(view), kReportKey, report,
                           [](gpointer data) { delete static_cast<ClientCertificateReport*>(data); });
  }
  return *report;
}

std::optional<Origin> origin_of(WebKitAuthenticationRequest* request) {
  WebKitSecurityOrigin* asking = webkit_authentication_request_get_security_origin(request);
  if (asking == nullptr) return std::nullopt;
  const char* scheme = webkit_security_origin_get_protocol(asking);
  const char* host = webkit_security_origin_get_host(asking);
  const guint16 port = webkit_security_origin_get_port(asking);
  std::optional<Origin> origin;
  if (scheme != nullptr && host != nullptr) {
    // WebKit gives port 0 for a scheme's default port, which becomes no port here: 0 gives
    // nullopt, 8443 stays 8443.
    origin = Origin::tuple(scheme, host, port != 0 ? std::optional<std::uint16_t>(port) : std::nullopt);
  }
  // Comes after the tuple is built, because the scheme and host strings belong to this object.
  webkit_security_origin_unref(asking);
  return origin;
}

// The certificate as GIO holds it, or why it cannot be presented.
std::variant<GObjectPtr<GTlsCertificate>, ClientCertificateProblem> made(const ClientCertificate& certificate) {
  GError* raw = nullptr;
  GTlsCertificate* tls = certificate.source == ClientCertificate::Source::pem
                             ? g_tls_certificate_new_from_pem(certificate.pem.text().c_str(),
                                                              static_cast<gssize>(certificate.pem.text().size()), &raw)
                             // The same URI names the key: without one, GIO makes a certificate with no key.
                             : g_tls_certificate_new_from_pkcs11_uris(certificate.uri.c_str(), certificate.uri.c_str(),
                                                                      &raw);
  // Takes ownership of the error, if any, so each return below frees it; success is judged by the
  // null check on the certificate.
  GErrorPtr error(raw);
  if (tls == nullptr) return ClientCertificateProblem::unavailable;
  auto owned = GObjectPtr<GTlsCertificate>::adopt(tls);
  GDateTime* end = g_tls_certificate_get_not_valid_after(tls);
  if (end != nullptr) {
    GDateTime* now = g_date_time_new_now_utc();
    // Only an end strictly before now counts: an end at 12:00:00 has expired at 12:00:01, but not
    // at 12:00:00 exactly. A certificate that reports no end date skips this test.
    const bool expired = g_date_time_compare(end, now) < 0;
    g_date_time_unref(now);
    g_date_time_unref(end);
    if (expired) return ClientCertificateProblem::expired;
  }
  return owned;
}

void answer_certificate(const BrowserWindow& window, WebKitWebView* view, WebKitAuthenticationRequest* request,
                        const Origin& origin) {
  ClientCertificateReport& report = report_of(view);
  // Clears the previous request's outcome first, so an old problem or failure text cannot be read
  // as this one's.
  report = ClientCertificateReport{};
  report.asked = true;
  auto chosen = window.options().on_client_certificate(origin);
  if (!chosen) {
    report.local = ClientCertificateProblem::unavailable;
    report.failure = chosen.error();
  } else if (*chosen) {
    // The first star unwraps the result and the second the optional. When the handler succeeds but
    // names no certificate, neither branch runs and the record keeps only `asked`.
    auto certificate = made(**chosen);
    if (auto* problem = std::get_if<ClientCertificateProblem>(&certificate)) {
      report.local = *problem;
    } else {
      WebKitCredential* credential = webkit_credential_new_for_certificate(
          std::get<GObjectPtr<GTlsCertificate>>(certificate).get(), WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
      webkit_authentication_request_authenticate(request, credential);
      webkit_credential_free(credential);
      // Means handed to WebKit, not accepted by the server. If the PIN question is then dismissed,
      // this stays true and `local` becomes `no_pin`.
      report.presented = true;
      return;
    }
  }
  // Presents nothing.
  webkit_authentication_request_cancel(request);
}

void ask_pin(const BrowserWindow& window, WebKitWebView* view, WebKitAuthenticationRequest* request) {
  // The references keep the view and the request alive until the answer comes, which may be after
  // the signal handler has returned.
  auto answer = [view = GObjectPtr<WebKitWebView>::ref(view),
                 request = GObjectPtr<WebKitAuthenticationRequest>::ref(request)](std::optional<SecretText> pin) {
    if (!pin) {
      // Cancelled or closed: the engine is told no PIN comes, and the certificate handed
      // over is in fact not presented.
      report_of(view.get()).local = ClientCertificateProblem::no_pin;
      webkit_authentication_request_cancel(request.get());
      return;
    }
    // Unlike the certificate, which is kept for the session, the PIN is given with no persistence.
    WebKitCredential* credential =
        webkit_credential_new_for_certificate_pin(pin->text().c_str(), WEBKIT_CREDENTIAL_PERSISTENCE_NONE);
    webkit_authentication_request_authenticate(request.get(), credential);
    webkit_credential_free(credential);
  };
  const PinTexts& texts = window.options().pin_texts;
  ask_secret_in_dialog(window.window, SecretQuestion{texts.title, texts.text}, std::move(answer));
}

gboolean authenticate(WebKitWebView* view, WebKitAuthenticationRequest* request, gpointer data) noexcept {
  return guarded(FALSE, [&]() -> gboolean {
    const WebKitAuthenticationScheme scheme = webkit_authentication_request_get_scheme(request);
    if (scheme != WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_REQUESTED &&
        scheme != WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_PIN_REQUESTED) {
      // Other schemes, such as a password prompt, are left to WebKit's default handling; TRUE
      // below means the request is answered here or will be by the PIN dialog.
      return FALSE;
    }
    const BrowserWindow* window = static_cast<GtkBackend*>(data)->find(view);
    const std::optional<Origin> origin = origin_of(request);
    // Only to an origin the window has a certificate for; anyone else is given nothing.
    if (!window || !window->options().on_client_certificate || !origin) {
      // Asked, not presented, no local problem: a plain take returns this record, one with
      // `unpresented_only` does not.
      report_of(view) = ClientCertificateReport{true, false, std::nullopt, {}};
      webkit_authentication_request_cancel(request);
      return TRUE;
    }
    if (scheme == WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_REQUESTED) {
      answer_certificate(*window, view, request, *origin);
      return TRUE;
    }
    // The PIN round asks the handler again, so an origin it no longer names a certificate for gets
    // no PIN dialog.
    auto listed = window->options().on_client_certificate(*origin);
    if (!listed || !*listed || window->options().pin_texts.text.empty()) {
      webkit_authentication_request_cancel(request);
      return TRUE;
    }
    ask_pin(*window, view, request);
    return TRUE;
  });
}

// A page that arrived went through: what its server asked no longer explains a later failure.
void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) noexcept {
  guarded([&] {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<void>(take_client_certificate_report(view));
  });
}

}  // namespace

void follow_client_certificate_requests(GtkBackend& backend, WebKitWebView* view) {
  // The backend is passed as a bare pointer, so it must outlive the view's signals; the window is
  // looked up at each request.
  g_signal_connect(view, "authenticate", G_CALLBACK(authenticate), &backend);
  g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), nullptr);
}

std::optional<ClientCertificateReport> take_client_certificate_report(WebKitWebView* view, bool unpresented_only) {
  auto* report = static_cast<ClientCertificateReport*>(g_object_get_data(G_OBJECT(view), kReportKey));
  // Reads the data directly, so looking creates no record. A record that fails the
  // `unpresented_only` test stays in place for a later take.
  if (report == nullptr || !report->asked || (unpresented_only && !report->local)) return std::nullopt;
  // Leaves an empty record behind, so a second take returns nothing until the server asks again.
  return std::exchange(*report, ClientCertificateReport{});
}

}  // namespace framework::gtk
