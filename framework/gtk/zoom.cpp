#include "gtk/zoom.hpp"

#include <optional>

#include "gtk/browser_window.hpp"
#include "gtk/callback.hpp"
#include "zoom_steps.hpp"

namespace framework::gtk {
namespace {

using detail::ZoomChange;

void apply(WebKitWebView* view, ZoomChange change) {
  webkit_web_view_set_zoom_level(view, detail::zoom_after(webkit_web_view_get_zoom_level(view), change));
}

std::optional<ZoomChange> zoom_for(guint keyval) {
  const gunichar character = gdk_keyval_to_unicode(keyval);  // the keypad's keys included
  if (character == 0) return std::nullopt;
  return detail::zoom_change_for(static_cast<char32_t>(character));
}

// The key as typed, or else the same key at its other Shift level: on layouts where "0"
// or "+" needs Shift (AZERTY's "à 0" key), Ctrl with that key still reaches them.
std::optional<ZoomChange> zoom_for(const GdkEventKey& event) {
  if (auto z = zoom_for(event.keyval)) return z;
  guint other = 0;
  const auto toggled = static_cast<GdkModifierType>(event.state ^ GDK_SHIFT_MASK);
  if (gdk_keymap_translate_keyboard_state(gdk_keymap_get_for_display(gdk_display_get_default()),
                                          event.hardware_keycode, toggled, event.group, &other, nullptr, nullptr,
                                          nullptr)) {
    return zoom_for(other);
  }
  return std::nullopt;
}

bool only_control(guint state) {
  const guint held = state & static_cast<guint>(gtk_accelerator_get_default_mod_mask());
  return (held & ~static_cast<guint>(GDK_SHIFT_MASK)) == GDK_CONTROL_MASK;
}

// On the window: its web view is found at each key (no pointer kept).
gboolean on_key_press(GtkWidget* window, GdkEventKey* event, gpointer) noexcept {
  return guarded(FALSE, [&]() -> gboolean {
    if (!only_control(event->state)) return FALSE;
    auto zoom = zoom_for(*event);
    if (!zoom) return FALSE;
    WebKitWebView* view = web_view_of(GTK_WINDOW(window));
    if (!view) return FALSE;
    apply(view, *zoom);
    return TRUE;
  });
}

gboolean on_scroll(GtkWidget* widget, GdkEventScroll* event, gpointer data) noexcept {
  return guarded(FALSE, [&]() -> gboolean {
    if (!only_control(event->state)) return FALSE;
    auto* view = WEBKIT_WEB_VIEW(widget);
    auto& wheel = *static_cast<detail::ZoomWheel*>(data);
    switch (event->direction) {
      case GDK_SCROLL_UP:
        apply(view, ZoomChange::in);
        return TRUE;
      case GDK_SCROLL_DOWN:
        apply(view, ZoomChange::out);
        return TRUE;
      case GDK_SCROLL_SMOOTH: {
        // A sideways scroll still scrolls; the empty event ending a touchpad gesture is dropped.
        if (event->delta_y == 0) return event->delta_x == 0;
        const int steps = wheel.steps(event->delta_y);
        for (int i = 0; i < steps; ++i) apply(view, ZoomChange::in);
        for (int i = 0; i > steps; --i) apply(view, ZoomChange::out);
        return TRUE;
      }
      default:
        return FALSE;
    }
  });
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) noexcept {
  guarded([&] {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    static_cast<detail::ZoomWheel*>(data)->reset();
    webkit_web_view_set_zoom_level(view, 1.0);
  });
}

}  // namespace

void enable_zoom_keys(GtkWindow* window, WebKitWebView* view) {
  // On the window, so the keys are taken before the focused page gets them.
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), nullptr);
  // Freed with the view, once its handlers are gone.
  auto* wheel = new detail::ZoomWheel;
  g_object_set_data_full(G_OBJECT(view), "framework-zoom-wheel", wheel,
                         +[](gpointer data) noexcept { delete static_cast<detail::ZoomWheel*>(data); });
  g_signal_connect(view, "scroll-event", G_CALLBACK(on_scroll), wheel);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), wheel);
  gtk_widget_add_events(GTK_WIDGET(view), GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
}

}  // namespace framework::gtk
