// Desktop notifications, the application's and its pages'.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace framework::gtk {

class GtkBackend;

// Sends a notification under the application's identity; with a window label, clicking it
// raises that window. Dropped silently when it cannot be shown. Main thread.
void send_notification(GApplication* application, const std::string& title, const std::string& body,
                       const std::optional<std::string>& label);

// The application action that raises the window labelled by its string parameter, which
// the notifications of pages name. Once per run. Main thread.
void add_notification_actions(GtkBackend& backend, GtkApplication* application);

}  // namespace framework::gtk
