// Notifications through GNotification: GIO picks the desktop's notification service.
#include "gtk/notifications.hpp"

#include <cstring>

#include "gtk/backend.hpp"
#include "gtk/browser_window.hpp"
#include "gtk/callback.hpp"

namespace framework::gtk {
namespace {

constexpr const char* kRaiseWindowAction = "raise-window";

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

// Clicking a page's notification raises the window whose page sent it.
void raise_window(GSimpleAction*, GVariant* label, gpointer backend) noexcept {
  guarded([&] {
    auto& b = *static_cast<GtkBackend*>(backend);
    const std::string wanted = g_variant_get_string(label, nullptr);
    for (BrowserWindow* w : b.browser_windows()) {
      if (w->label() != wanted) continue;
      gtk_widget_show(GTK_WIDGET(w->window));
      gtk_window_deiconify(w->window);
      gtk_window_present_with_time(w->window, GDK_CURRENT_TIME);
    }
  });
}

}  // namespace

void send_notification(GApplication* application, const std::string& title, const std::string& body,
                       const std::optional<std::string>& label) {
  static const bool quiet = [] {
    g_log_set_handler("GLib-GIO", G_LOG_LEVEL_WARNING, gio_log, nullptr);
    return true;
  }();
  (void)quiet;
  auto notification = GObjectPtr<GNotification>::adopt(g_notification_new(title.c_str()));
  g_notification_set_body(notification.get(), body.c_str());
  if (label) {
    const std::string action = std::string("app.") + kRaiseWindowAction;
    g_notification_set_default_action_and_target(notification.get(), action.c_str(), "s", label->c_str());
  }
  // No identifier: each notification stands on its own instead of replacing the last.
  g_application_send_notification(application, nullptr, notification.get());
}

void add_notification_actions(GtkBackend& backend, GtkApplication* application) {
  const GActionEntry entries[] = {{kRaiseWindowAction, raise_window, "s", nullptr, nullptr, {}}};
  g_action_map_add_action_entries(G_ACTION_MAP(application), entries, G_N_ELEMENTS(entries), &backend);
}

}  // namespace framework::gtk
