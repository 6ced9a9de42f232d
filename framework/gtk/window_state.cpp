/*
 * Puts a saved geometry back on a GTK window, then turns the window's signals into snapshots for a
 * WindowStateFile. follow_window_state allocates a Follower that the reporting handlers receive as
 * their data pointer; they go through report, which reads the window afresh with observe, so no
 * state is cached here. hide_for_now and on_show share a mark kept on the window object, which
 * observe counts as visible.
 */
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

// `primary` is an index into the returned list, and stays 0 when the display names no primary
// monitor.
std::vector<detail::Rect> monitors(GdkDisplay* display, std::size_t& primary) {
  std::vector<detail::Rect> out;
  GdkMonitor* primary_monitor = gdk_display_get_primary_monitor(display);
  primary = 0;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    // Taken before the push, the size is the index this monitor will get: 2 for the third one.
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

detail::ObservedWindow observe(GtkWindow* window) {
  detail::ObservedWindow now;
  auto* widget = GTK_WIDGET(window);
  GdkWindow* native = gtk_widget_get_window(widget);
  // A window not yet realized has no GdkWindow; its three state flags then all read false.
  const GdkWindowState flags = native ? gdk_window_get_state(native) : GdkWindowState{};
  now.maximized = (flags & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  now.fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  now.minimized = (flags & GDK_WINDOW_STATE_ICONIFIED) != 0;
  now.visible = gtk_widget_get_visible(widget) || g_object_get_data(G_OBJECT(window), kHiddenForNow);
  now.decorated = gtk_window_get_decorated(window);
  now.on_screen = !gtk_widget_in_destruction(widget) && gtk_widget_get_mapped(widget);
  now.position_known = !compositor_places(window);
  // Where the position is unknown, x and y keep their initial values, and position_known tells the
  // reader to ignore them.
  if (now.position_known) gtk_window_get_position(window, &now.frame.x, &now.frame.y);
  gtk_window_get_size(window, &now.frame.width, &now.frame.height);
  return now;
}

void report(GtkWidget* widget, detail::WindowEvent event, gpointer data) {
  auto* follower = static_cast<Follower*>(data);
  follower->file->observe(follower->label, event, observe(GTK_WINDOW(widget)));
}

gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer data) noexcept {
  guarded([&] { report(widget, detail::WindowEvent::changed, data); });
  return FALSE;
}

gboolean on_state_change(GtkWidget* widget, GdkEventWindowState*, gpointer data) noexcept {
  guarded([&] { report(widget, detail::WindowEvent::changed, data); });
  return FALSE;
}

// Runs before the window is destroyed, while its geometry can still be read.
gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) noexcept {
  guarded([&] { report(widget, detail::WindowEvent::closing, data); });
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
    // Only the position is taken from the adjusted frame; the size was already requested above.
    const detail::Rect frame = detail::bring_onto_a_monitor(saved.frame, screens, primary);
    gtk_window_move(window, frame.x, frame.y);
  }
  gtk_window_set_decorated(window, saved.decorated);
  // After the resize, so that the saved size is what the window returns to when unmaximized.
  if (saved.maximized) gtk_window_maximize(window);
  if (saved.fullscreen) gtk_window_fullscreen(window);
  return saved.visible;
}

void hide_for_now(GtkWindow* window) {
  // Marked before hiding, so that a snapshot taken during the hide already counts the window as
  // visible.
  g_object_set_data(G_OBJECT(window), kHiddenForNow, GINT_TO_POINTER(1));
  gtk_widget_hide(GTK_WIDGET(window));
}

void record_window_state(GtkWindow* window, const std::string& label, detail::WindowStateFile& file) {
  file.observe(label, detail::WindowEvent::ending, observe(window));
}

// Once per window: a second call would replace the data under the same key and free the first
// Follower while its handlers still point to it.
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
