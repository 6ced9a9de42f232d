// A browsing window and what its web view is given as it is built: the answers to its
// load failures, client certificate requests and permission requests, and its find bar.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "app/backend.hpp"
#include "framework/client_certificate.hpp"
#include "framework/window.hpp"

namespace framework::gtk {

class GtkBackend;

// A GtkApplicationWindow holding one web view.
class BrowserWindow final : public detail::NativeWindow {
 public:
  BrowserWindow(GtkBackend& backend, WindowOptions options, GtkWindow* native, WebKitWebView* web_view, bool shown)
      : NativeWindow(std::move(options)), window(native), view(web_view), backend_(backend), shown_(shown) {}

  void start() override;
  void load(const Url& url) override;
  void reload() override;
  // Opens the print dialog for the page, from the loop.
  void print() override;
  void eval(const std::string& script) override;
  void unminimize() override;
  void show() override;
  void focus() override;
  bool is_focused() const override;
  std::string url() const override;

  GtkWindow* const window;  // owned by GTK's list of toplevels until destroyed
  WebKitWebView* const view;

 private:
  GtkBackend& backend_;
  const bool shown_;       // false: restored hidden, as it was saved
  bool printing_ = false;  // its print dialog is open
};

// The web view of a browsing window (null for any other window). Main thread.
WebKitWebView* web_view_of(GtkWindow* window);

// Hands the main frame's failed loads and the end of the view's web process to the
// window's handlers (load_failures.cpp). Main thread.
void follow_load_failures(GtkBackend& backend, WebKitWebView* view);

// What became of the last client certificate a view's server asked for (client_certificates.cpp).
struct ClientCertificateReport {
  bool asked = false;
  bool presented = false;
  std::optional<ClientCertificateProblem> local;  // why it was not presented
  std::string failure;                             // the window handler's failure text
};
void follow_client_certificate_requests(GtkBackend& backend, WebKitWebView* view);
// Takes the report of `view`'s last request, if its server asked since the last take (and,
// with `unpresented_only`, only if the certificate could not be presented).
std::optional<ClientCertificateReport> take_client_certificate_report(WebKitWebView* view,
                                                                      bool unpresented_only = false);

// Answers every permission request of `view`'s pages through its window's handler, at
// once and without asking the user, and shows the notifications of pages granted them as
// the application's (permissions.cpp). Main thread.
void follow_permissions(GtkBackend& backend, WebKitWebView* view);

// Builds the find bar of `window`, searching `view`, to be packed below it; the window's
// "find" action opens it while the page is not a local one (find_bar.cpp). Main thread.
GtkWidget* make_find_bar(GtkWindow* window, WebKitWebView* view, const FindTexts& texts);
// Shows the find bar of `window` with the focus in its field, unless its page is local.
void open_find_bar(GtkWindow* window);

}  // namespace framework::gtk
