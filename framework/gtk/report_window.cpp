// The report window (dialogs.hpp).
#include "gtk/callback.hpp"
#include "gtk/dialogs.hpp"
#include "gtk/gobject.hpp"

namespace framework::gtk {
namespace {

// Takes everything between the buffer's two bounds, so the user's selection plays no part in what
// is copied.
void copy_text(GtkTextView* view) {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  // The buffer hands back a newly allocated string, which GCharPtr frees on return.
  GCharPtr text(gtk_text_buffer_get_text(buffer, &start, &end, FALSE));
  // The clipboard of Ctrl+V, not the primary selection; GTK keeps the text for as long as
  // this program runs.
  GtkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(view), GDK_SELECTION_CLIPBOARD);
  // The clipboard takes its own copy, so freeing the text afterwards is harmless; -1 means the
  // string ends at its null byte.
  gtk_clipboard_set_text(clipboard, text.get(), -1);
}

}  // namespace

// Builds the widgets only when no window is open. A second call while one is open replaces its
// title, button label and text in place, so one ReportWindow never has two windows up.
void ReportWindow::show(const ReportContent& content, GtkWindow* parent) {
  if (!window_) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 760, 560);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_container_set_border_width(GTK_CONTAINER(box), 12);
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
    GtkWidget* view = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_monospace(GTK_TEXT_VIEW(view), TRUE);
    gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), 6);
    gtk_text_view_set_top_margin(GTK_TEXT_VIEW(view), 6);
    gtk_container_add(GTK_CONTAINER(scrolled), view);
    GtkWidget* copy = gtk_button_new_with_label("");
    gtk_widget_set_halign(copy, GTK_ALIGN_END);
    // The text takes all the extra height when the window grows; the button below keeps its own.
    gtk_box_pack_start(GTK_BOX(box), scrolled, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), copy, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    // The handler gets the view itself, which sits in the same window as the button.
    g_signal_connect(copy, "clicked", G_CALLBACK(+[](GtkButton*, gpointer text_view) noexcept {
                       guarded([&] { copy_text(GTK_TEXT_VIEW(text_view)); });
                     }),
                     view);
    // Closing the window destroys it, as GTK does by default. Clearing window_ makes the next show
    // build a new one; view_ and copy_ are not cleared, so they may be used only while window_ is
    // set.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) noexcept {
                       static_cast<ReportWindow*>(self)->window_ = nullptr;
                     }),
                     this);
    window_ = window;
    view_ = view;
    copy_ = copy;
    gtk_widget_show_all(window);
  }
  auto* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, content.title.c_str());
  gtk_button_set_label(GTK_BUTTON(copy_), content.copy_label.c_str());
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view_)), content.text.c_str(), -1);
  // Screen readers name the text after the window.
  atk_object_set_name(gtk_widget_get_accessible(view_), content.title.c_str());
  // Set on each call, since the parent may differ from the last one; null removes the earlier
  // parent.
  gtk_window_set_transient_for(window, parent);
  gtk_window_present(window);
}

}  // namespace framework::gtk
