// Notifications through GNotification: GIO picks the desktop's notification service.
#include "gtk/backend.hpp"

namespace framework::gtk {

Result<void> GtkBackend::notify(const std::string& title, const std::string& body) {
  auto notification = GObjectPtr<GNotification>::adopt(g_notification_new(title.c_str()));
  g_notification_set_body(notification.get(), body.c_str());
  // No identifier: each notification stands on its own instead of replacing the last.
  g_application_send_notification(G_APPLICATION(application_.get()), nullptr, notification.get());
  return success();
}

}  // namespace framework::gtk
