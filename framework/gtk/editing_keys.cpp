// The editing shortcuts go to the web view first, so that the page sees them (its own
// undo, its copy handling) and WebKit carries them out; one the page leaves unhandled comes
// back through the window, where the view passes it on and the menu's action gets it.
// A text field of the window's own (the find bar's) keeps them: they edit its text, never the page.
#include <webkit2/webkit2.h>

#include "gtk/callback.hpp"
#include "gtk/menu.hpp"

namespace framework::gtk {
namespace {

gboolean page_first(GtkWidget* window, GdkEventKey* event, gpointer) noexcept {
  return guarded(FALSE, [&]() -> gboolean {
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
    if (!focus || !is_editing_shortcut(*event)) return FALSE;
    if (GTK_IS_EDITABLE(focus)) {
      gtk_widget_event(focus, reinterpret_cast<GdkEvent*>(event));
      return TRUE;
    }
    if (!WEBKIT_IS_WEB_VIEW(focus)) return FALSE;
    return gtk_widget_event(focus, reinterpret_cast<GdkEvent*>(event));
  });
}

}  // namespace

void route_editing_keys(GtkWindow* window) {
  g_signal_connect(window, "key-press-event", G_CALLBACK(page_first), nullptr);
}

}  // namespace framework::gtk
