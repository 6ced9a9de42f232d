#include "gtk/window_state.hpp"

#include <gdk/gdkwayland.h>

#include <vector>

#include "gtk/callback.hpp"

namespace framework::gtk {
namespace {

// Set on a window hidden with the application, cleared when it is shown again.
constexpr char kHiddenForNow[] = "framework-hidden-for-now";

struct Follower {
  std::string label;
  detail::WindowStateFile* file;
};

std::vector<detail::Rect> monitors(GdkDisplay* display, std::size_t& primary) {
  std::vector<detail::Rect> out;
  GdkMonitor* primary_monitor = gdk_display_get_primary_monitor(display);
  primary = 0;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (monitor == primary_monitor) primary = out.size();
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    out.push_back({area.x, area.y, area.width, area.height});
  }
  return out;
}

// Under Wayland a client can neither read nor choose where its windows are: the compositor
// places them. Sizes and states still round-trip.
bool compositor_places(GtkWindow* window) { return GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window))); }

detail::WindowState current_state(GtkWindow* window, const detail::WindowState* previous) {
  detail::WindowState state = previous ? *previous : detail::WindowState{};
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  const GdkWindowState flags = native ? gdk_window_get_state(native) : GdkWindowState{};
  state.maximized = (flags & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  state.fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  state.visible = gtk_widget_get_visible(GTK_WIDGET(window)) || g_object_get_data(G_OBJECT(window), kHiddenForNow);
  state.decorated = gtk_window_get_decorated(window);
  // A maximised, full-screen or minimised window keeps the frame it will come back to;
  // a window never seen in its normal state takes what it has.
  const bool normal = !state.maximized && !state.fullscreen && (flags & GDK_WINDOW_STATE_ICONIFIED) == 0;
  if (normal || state.frame.width <= 0 || state.frame.height <= 0) {
    // Where the position cannot be read, the one saved under X11 (the same user may use
    // both sessions) stays for the next X11 start.
    if (!compositor_places(window)) gtk_window_get_position(window, &state.frame.x, &state.frame.y);
    gtk_window_get_size(window, &state.frame.width, &state.frame.height);
  }
  return state;
}

// Events of a window being taken down (hidden, unmapped) say nothing of its state.
void record_if_shown(GtkWidget* widget, Follower* follower) {
  if (gtk_widget_in_destruction(widget) || !gtk_widget_get_mapped(widget)) return;
  record_window_state(GTK_WINDOW(widget), follower->label, *follower->file);
}

gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer data) noexcept {
  guarded([&] { record_if_shown(widget, static_cast<Follower*>(data)); });
  return FALSE;
}

gboolean on_state_change(GtkWidget* widget, GdkEventWindowState*, gpointer data) noexcept {
  guarded([&] { record_if_shown(widget, static_cast<Follower*>(data)); });
  return FALSE;
}

gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) noexcept {
  guarded([&] {
    auto* follower = static_cast<Follower*>(data);
    record_window_state(GTK_WINDOW(widget), follower->label, *follower->file);
  });
  return FALSE;  // the window closes as usual
}

void on_show(GtkWidget* widget, gpointer) noexcept { g_object_set_data(G_OBJECT(widget), kHiddenForNow, nullptr); }

void free_follower(gpointer data) noexcept { delete static_cast<Follower*>(data); }

}  // namespace

bool restore_window_state(GtkWindow* window, const detail::WindowState& saved) {
  gtk_window_resize(window, saved.frame.width, saved.frame.height);
  if (!compositor_places(window)) {
    std::size_t primary = 0;
    auto screens = monitors(gtk_widget_get_display(GTK_WIDGET(window)), primary);
    const detail::Rect frame = detail::bring_onto_a_monitor(saved.frame, screens, primary);
    gtk_window_move(window, frame.x, frame.y);
  }
  gtk_window_set_decorated(window, saved.decorated);
  if (saved.maximized) gtk_window_maximize(window);
  if (saved.fullscreen) gtk_window_fullscreen(window);
  return saved.visible;
}

void hide_for_now(GtkWindow* window) {
  g_object_set_data(G_OBJECT(window), kHiddenForNow, GINT_TO_POINTER(1));
  gtk_widget_hide(GTK_WIDGET(window));
}

void record_window_state(GtkWindow* window, const std::string& label, detail::WindowStateFile& file) {
  file.record(label, current_state(window, file.find(label)));
}

void follow_window_state(GtkWindow* window, const std::string& label, detail::WindowStateFile& file) {
  auto* follower = new Follower{label, &file};
  // Freed with the window, after its signal handlers are gone.
  g_object_set_data_full(G_OBJECT(window), "framework-window-state", follower, free_follower);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), follower);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_state_change), follower);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), follower);
  g_signal_connect(window, "show", G_CALLBACK(on_show), nullptr);
}

}  // namespace framework::gtk
