// The find bar: a search field below the page, previous and next buttons, the count of
// matches and a close button, driving the web view's find controller.
#include <string>

#include "framework/context.hpp"
#include "gtk/browser_window.hpp"
#include "gtk/callback.hpp"

namespace framework::gtk {
namespace {

constexpr char kWebViewKey[] = "framework-web-view";
constexpr char kFindBarKey[] = "framework-find-bar";
// Shared by the count and the search, so that both mean the same matches. Wrapping around is what
// step() assumes when it moves its own position.
constexpr guint kFindOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
// More matches than a page shows in practice; the count stops there.
constexpr guint kMaxMatches = 10000;

// Owned by the bar's widget, which the window destroys with itself.
struct FindBar {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  FindTexts texts;
  GtkWidget* bar = nullptr;
  GtkWidget* entry = nullptr;
  GtkWidget* count = nullptr;
  // The match shown, from 1, and how many there are, once counted.
  guint current = 0;
  // Empty until WebKit has answered, which is different from zero: only a known zero shows the
  // "none" text and the error style.
  std::optional<guint> total;

  WebKitFindController* finder() const { return webkit_web_view_get_find_controller(view); }

  // Shows one of three states: no matches, a position among the matches, or nothing while either
  // number is still unknown. With the text "{current} of {total}", match 3 of 12 reads "3 of 12".
  void show_count() {
    std::string text;
    if (total && *total == 0) {
      text = texts.none;
    } else if (total && current > 0) {
      text = texts.matches;
      for (auto [name, value] : {std::pair{"{current}", current}, std::pair{"{total}", *total}}) {
        const std::string placeholder = name;
        // A text may leave a placeholder out; one that appears twice is filled in only the first
        // time.
        if (auto at = text.find(placeholder); at != std::string::npos) {
          text.replace(at, placeholder.size(), std::to_string(value));
        }
      }
    }
    gtk_label_set_text(GTK_LABEL(count), text.c_str());
    GtkStyleContext* style = gtk_widget_get_style_context(entry);
    if (total && *total == 0) {
      gtk_style_context_add_class(style, GTK_STYLE_CLASS_ERROR);
    } else {
      gtk_style_context_remove_class(style, GTK_STYLE_CLASS_ERROR);
    }
  }

  // A new text: searched from the top of the page, its matches counted.
  void search() {
    const char* text = gtk_entry_get_text(GTK_ENTRY(entry));
    // Ends the previous search first, so that an emptied field also clears its highlights.
    webkit_find_controller_search_finish(finder());
    total.reset();
    current = 0;
    if (*text != '\0') {
      // Both calls answer later through signals: the count in on_counted, the search in on_found
      // or on_not_found. The handlers work in either order, which is why total and current are
      // reset before the calls.
      webkit_find_controller_count_matches(finder(), text, kFindOptions, kMaxMatches);
      webkit_find_controller_search(finder(), text, kFindOptions, kMaxMatches);
    }
    show_count();
  }

  // Moves the shown position along with WebKit's selection, since the found signal does not say
  // which match it reached. Of 5 matches, forward from 3 gives 3 % 5 + 1 = 4 and from 5 gives 1;
  // back from 1 gives 5. Until the count is known only the selection moves.
  void step(bool forward) {
    if (*gtk_entry_get_text(GTK_ENTRY(entry)) == '\0') return;
    if (total && *total > 0 && current > 0) {
      current = forward ? current % *total + 1 : (current == 1 ? *total : current - 1);
    }
    if (forward) {
      webkit_find_controller_search_next(finder());
    } else {
      webkit_find_controller_search_previous(finder());
    }
    show_count();
  }

  void close() {
    // follow_page calls this for local pages whether or not the bar is open; a hidden bar must not
    // pull the focus to the page.
    if (!gtk_widget_get_visible(bar)) return;
    webkit_find_controller_search_finish(finder());
    gtk_widget_hide(bar);
    gtk_widget_grab_focus(GTK_WIDGET(view));
  }
};

// Null for a widget that carries no bar, which open_find_bar relies on while looking through the
// children.
FindBar* bar_of(gpointer widget) { return static_cast<FindBar*>(g_object_get_data(G_OBJECT(widget), kFindBarKey)); }

bool is_local(WebKitWebView* view) {
  const gchar* uri = webkit_web_view_get_uri(view);
  if (!uri) return true;  // nothing loaded yet: nothing to search either
  const std::string address = uri;
  // The colon is part of the comparison, so a longer scheme that merely begins with the same
  // letters does not count as local.
  return address.starts_with(std::string(kAssetScheme) + ":");
}

// The menu item and its shortcut act only where there is a server page to search. Called
// when the view's address changes; the second argument describes that property.
void follow_page(WebKitWebView* view, gpointer, gpointer widget) noexcept {
  guarded([&] {
    FindBar* bar = bar_of(widget);
    const bool local = is_local(view);
    if (GAction* action = g_action_map_lookup_action(G_ACTION_MAP(bar->window), "find")) {
      g_simple_action_set_enabled(G_SIMPLE_ACTION(action), !local);
    }
    if (local) bar->close();
  });
}

// Fits the position to the new count: it becomes 1 if no match was reported yet, and a position of
// 7 drops to 4 when only 4 matches are counted.
void on_counted(WebKitFindController*, guint matches, gpointer widget) noexcept {
  guarded([&] {
    FindBar* bar = bar_of(widget);
    bar->total = matches;
    if (matches > 0 && bar->current == 0) bar->current = 1;
    if (matches > 0 && bar->current > matches) bar->current = matches;
    bar->show_count();
  });
}

void on_found(WebKitFindController*, guint, gpointer widget) noexcept {
  guarded([&] {
    FindBar* bar = bar_of(widget);
    // This signal also follows each step, so a position that step() has already set is kept.
    if (bar->current == 0) bar->current = 1;
    bar->show_count();
  });
}

void on_not_found(WebKitFindController*, gpointer widget) noexcept {
  guarded([&] {
    FindBar* bar = bar_of(widget);
    bar->total = 0;
    bar->current = 0;
    bar->show_count();
  });
}

// The default mask leaves out Caps Lock and Num Lock, so they do not block a shortcut. The
// comparison is exact: Ctrl+Shift+G is not taken for Ctrl+G.
bool held_exactly(const GdkEventKey& event, guint modifiers) {
  return (event.state & static_cast<guint>(gtk_accelerator_get_default_mod_mask())) == modifiers;
}

constexpr guint kControl = GDK_CONTROL_MASK;
constexpr guint kShift = GDK_SHIFT_MASK;

// Inside the bar: Enter and Shift+Enter step through the matches, Escape closes it.
gboolean bar_key(GtkWidget*, GdkEventKey* event, gpointer widget) noexcept {
  return guarded(FALSE, [&]() -> gboolean {
    FindBar* bar = bar_of(widget);
    const guint key = event->keyval;
    if (key == GDK_KEY_Escape && held_exactly(*event, 0)) {
      bar->close();
      return TRUE;
    }
    const bool enter = key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter;
    // Only in the field: with the focus on one of the bar's buttons, Enter is left to press that
    // button.
    if (enter && gtk_widget_has_focus(bar->entry) && (held_exactly(*event, 0) || held_exactly(*event, kShift))) {
      bar->step((event->state & kShift) == 0);
      return TRUE;
    }
    return FALSE;
  });
}

// Anywhere in the window while the bar is open: Ctrl+G and Ctrl+Shift+G, as in a browser.
gboolean window_key(GtkWidget*, GdkEventKey* event, gpointer widget) noexcept {
  return guarded(FALSE, [&]() -> gboolean {
    FindBar* bar = bar_of(widget);
    // Lowered because holding Shift turns the key value into a capital G.
    if (!gtk_widget_get_visible(bar->bar) || gdk_keyval_to_lower(event->keyval) != GDK_KEY_g) return FALSE;
    if (held_exactly(*event, kControl)) {
      bar->step(true);
      return TRUE;
    }
    if (held_exactly(*event, kControl | kShift)) {
      bar->step(false);
      return TRUE;
    }
    return FALSE;
  });
}

// The bar's widget is both the handler's data and its lifetime: the connection ends when either
// object goes.
GtkWidget* text_button(const std::string& label, GCallback clicked, GtkWidget* widget) {
  GtkWidget* button = gtk_button_new_with_label(label.c_str());
  g_signal_connect_object(button, "clicked", clicked, widget, G_CONNECT_DEFAULT);
  return button;
}

}  // namespace

WebKitWebView* web_view_of(GtkWindow* window) {
  return static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(window), kWebViewKey));
}

// Returns the bar hidden and not yet packed. The caller must place it in the same container as the
// view, because open_find_bar looks for it among the children of the view's parent.
GtkWidget* make_find_bar(GtkWindow* window, WebKitWebView* view, const FindTexts& texts) {
  g_object_set_data(G_OBJECT(window), kWebViewKey, view);
  auto* bar = new FindBar();
  bar->window = window;
  bar->view = view;
  bar->texts = texts;
  bar->bar = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // From here the widget owns the FindBar and deletes it with its data. The handlers receive the
  // widget and look the FindBar up through bar_of.
  g_object_set_data_full(G_OBJECT(bar->bar), kFindBarKey, bar, +[](gpointer data) noexcept {
    delete static_cast<FindBar*>(data);
  });
  GtkWidget* widget = bar->bar;

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(row), 6);
  bar->entry = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(bar->entry), texts.entry.c_str());
  gtk_entry_set_width_chars(GTK_ENTRY(bar->entry), 28);
  atk_object_set_name(gtk_widget_get_accessible(bar->entry), texts.entry.c_str());
  // GtkSearchEntry holds this signal back briefly during typing, so a quick run of keys starts one
  // search.
  g_signal_connect_object(bar->entry, "search-changed", G_CALLBACK(+[](GtkSearchEntry*, gpointer w) noexcept {
                            guarded([&] { bar_of(w)->search(); });
                          }),
                          widget, G_CONNECT_DEFAULT);
  GtkWidget* previous = text_button(texts.previous, G_CALLBACK(+[](GtkButton*, gpointer w) noexcept {
                                      guarded([&] { bar_of(w)->step(false); });
                                    }),
                                    widget);
  GtkWidget* next = text_button(texts.next, G_CALLBACK(+[](GtkButton*, gpointer w) noexcept {
                                  guarded([&] { bar_of(w)->step(true); });
                                }),
                                widget);
  bar->count = gtk_label_new("");
  gtk_style_context_add_class(gtk_widget_get_style_context(bar->count), "dim-label");
  GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_MENU);
  gtk_button_set_relief(GTK_BUTTON(close), GTK_RELIEF_NONE);
  gtk_widget_set_tooltip_text(close, texts.close.c_str());
  atk_object_set_name(gtk_widget_get_accessible(close), texts.close.c_str());
  g_signal_connect_object(close, "clicked", G_CALLBACK(+[](GtkButton*, gpointer w) noexcept {
                            guarded([&] { bar_of(w)->close(); });
                          }),
                          widget, G_CONNECT_DEFAULT);
  gtk_box_pack_start(GTK_BOX(row), bar->entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), previous, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), next, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), bar->count, FALSE, FALSE, 6);
  gtk_box_pack_end(GTK_BOX(row), close, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(widget), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(widget), row, FALSE, FALSE, 0);
  // Shows the children too before hiding the box, so that a plain gtk_widget_show on the box later
  // reveals the whole bar.
  gtk_widget_show_all(widget);
  gtk_widget_hide(widget);
  gtk_widget_set_no_show_all(widget, TRUE);  // shown only when asked, not with the window

  // On the field itself, before its own key bindings; on the bar for its buttons.
  g_signal_connect_object(bar->entry, "key-press-event", G_CALLBACK(bar_key), widget, G_CONNECT_DEFAULT);
  g_signal_connect_object(widget, "key-press-event", G_CALLBACK(bar_key), widget, G_CONNECT_DEFAULT);
  g_signal_connect_object(window, "key-press-event", G_CALLBACK(window_key), widget, G_CONNECT_DEFAULT);
  g_signal_connect_object(view, "notify::uri", G_CALLBACK(follow_page), widget, G_CONNECT_DEFAULT);
  WebKitFindController* finder = webkit_web_view_get_find_controller(view);
  g_signal_connect_object(finder, "counted-matches", G_CALLBACK(on_counted), widget, G_CONNECT_DEFAULT);
  g_signal_connect_object(finder, "found-text", G_CALLBACK(on_found), widget, G_CONNECT_DEFAULT);
  g_signal_connect_object(finder, "failed-to-find-text", G_CALLBACK(on_not_found), widget, G_CONNECT_DEFAULT);
  // The signal reports only changes, so the find action's first state is set here by hand.
  follow_page(view, nullptr, widget);
  return widget;
}

void open_find_bar(GtkWindow* window) {
  WebKitWebView* view = web_view_of(window);
  // A local page gets no bar, even if this is called by a way other than the disabled action.
  if (!view || is_local(view)) return;
  GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view));
  GList* children = gtk_container_get_children(GTK_CONTAINER(parent));
  FindBar* bar = nullptr;
  for (GList* c = children; c && !bar; c = c->next) bar = bar_of(c->data);
  // Frees only the list; the children still belong to their container.
  g_list_free(children);
  if (!bar) return;
  gtk_widget_show(bar->bar);
  gtk_widget_grab_focus(bar->entry);
  // Opened again on the same text, the field is selected for typing over it.
  gtk_editable_select_region(GTK_EDITABLE(bar->entry), 0, -1);
}

}  // namespace framework::gtk
