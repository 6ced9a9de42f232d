// The window state service on GTK: reading and applying one window's native geometry, and
// reporting its changes. What is recorded, and when, is the portable rule of
// window_state_file.hpp.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "window_state_file.hpp"

namespace framework::gtk {

// Gives a window that is not shown yet its saved size, position (brought back onto a
// monitor when it would be on none; never under Wayland, where the compositor places
// windows), decorations, maximised and full-screen states.
// Answers whether the window is to be shown. Main thread.
bool restore_window_state(GtkWindow* window, const detail::WindowState& saved);

// Reports the window's state to `file` under `label` (its position only where the display
// tells it, so not under Wayland) whenever it moves, is resized, changes state or is asked
// to close. `file` must outlive the window.
// Main thread.
void follow_window_state(GtkWindow* window, const std::string& label, detail::WindowStateFile& file);

// Hides the window for the user's "hide the application": it still counts as shown in its
// recorded state, so that the next start shows it, until something shows it again.
void hide_for_now(GtkWindow* window);

// Records the window's state now (for the windows still open when the program ends).
void record_window_state(GtkWindow* window, const std::string& label, detail::WindowStateFile& file);

}  // namespace framework::gtk
