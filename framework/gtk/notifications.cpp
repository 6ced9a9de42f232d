// Notifications through GNotification: GIO picks the desktop's notification service.
#include <cstring>
#include <optional>
#include <string>

#include "gtk/backend.hpp"
#include "gtk/callback.hpp"

namespace framework::gtk {
namespace {

// GIO reports a notification it could not deliver (no notification service on the bus)
// with a warning on standard error. A notification that cannot be shown is dropped
// silently: that one warning is swallowed, every other message of GIO goes through.
void gio_log(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) noexcept {
  guarded([&] {
    constexpr const char kUndelivered[] = "unable to send notifications through ";
    if (message && std::strncmp(message, kUndelivered, sizeof kUndelivered - 1) == 0) return;
    g_log_default_handler(domain, level, message, nullptr);
  });
}

// Sends under the application's identity; with a window label, clicking the
// notification raises that window.
void send(GApplication* application, const std::string& title, const std::string& body,
          const std::optional<std::string>& label) {
  static const bool quiet = [] {
    g_log_set_handler("GLib-GIO", G_LOG_LEVEL_WARNING, gio_log, nullptr);
    return true;
  }();
  (void)quiet;
  auto notification = GObjectPtr<GNotification>::adopt(g_notification_new(title.c_str()));
  g_notification_set_body(notification.get(), body.c_str());
  if (label) {
    g_notification_set_default_action_and_target(notification.get(), raise_window_action().c_str(), "s",
                                                  label->c_str());
  }
  // No identifier: each notification stands on its own instead of replacing the last.
  g_application_send_notification(application, nullptr, notification.get());
}

}  // namespace

Result<void> GtkBackend::notify(const std::string& title, const std::string& body) {
  send(G_APPLICATION(application_.get()), title, body, std::nullopt);
  return success();
}

void GtkBackend::notify_for(const std::string& label, const std::string& title, const std::string& body) {
  send(G_APPLICATION(application_.get()), title, body, label);
}

}  // namespace framework::gtk
