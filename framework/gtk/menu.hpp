// The menu bar's pieces that a browsing window takes: the actions of the window's own items
// (menu.cpp) and the routing of their editing shortcuts to the page first (editing_keys.cpp).
#pragma once

#include <gtk/gtk.h>

namespace framework::gtk {

// Gives a window the actions of the menu's window items (close, editing, find, full
// screen, minimise, maximise), acting on that window and its web view, and sends the
// editing shortcuts to its page first.
void add_window_actions(GtkApplicationWindow* window);

// True when the key event is the shortcut of an editing item (undo, redo, cut, copy,
// paste, select all).
bool is_editing_shortcut(const GdkEventKey& event);

// GTK gives a window's shortcuts the keys before the focused widget: this gives the editing
// ones to the focused page or text field of `window` first.
void route_editing_keys(GtkWindow* window);

}  // namespace framework::gtk
