/*
 * Builds a download's row, keeps its amount and bar current, and takes it away again.
 * make_download_strip has to run for the window first, because the constructor finds the strip
 * through the pointer stored on that window. The strip is shown when a row is packed into it and
 * hidden when the last one leaves. A row without a parent counts as one whose window has gone, and
 * its children are then left alone.
 */
#include "gtk/download_line.hpp"

#include <algorithm>

#include "gtk/callback.hpp"

namespace framework::gtk {
namespace {

constexpr char kStripKey[] = "framework-download-strip";
constexpr guint kPulseMilliseconds = 120;

// Used when the texts bring no amount function: 512 of 2048 reads "512 / 2048 bytes", and 512 with
// no total reads "512 bytes".
std::string in_bytes(std::uint64_t received, std::optional<std::uint64_t> total) {
  std::string text = std::to_string(received);
  if (total) text += " / " + std::to_string(*total);
  return text + " bytes";
}

}  // namespace

GtkWidget* make_download_strip(GtkWindow* window) {
  GtkWidget* strip = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // Only a pointer, without a reference: the container the strip is packed into keeps it alive.
  g_object_set_data(G_OBJECT(window), kStripKey, strip);
  // Shown while it holds a line.
  gtk_widget_set_no_show_all(strip, TRUE);
  return strip;
}

DownloadLine::DownloadLine(GtkWindow* window, const std::string& name, const DownloadTexts& texts,
                           std::function<void()> cancel)
    : texts_(texts), cancel_(std::move(cancel)) {
  auto* strip = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(window), kStripKey));
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // A new widget's reference is floating; sinking it makes row_ an owner, so the row can still be
  // asked for its parent after the window is destroyed.
  row_ = GObjectPtr<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(row)));
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
  gtk_container_set_border_width(GTK_CONTAINER(content), 4);
  gtk_widget_set_margin_start(content, 8);
  GtkWidget* label = gtk_label_new(name.c_str());
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 40);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  bar_ = gtk_progress_bar_new();
  gtk_widget_set_size_request(bar_, 200, -1);
  gtk_widget_set_valign(bar_, GTK_ALIGN_CENTER);
  atk_object_set_name(gtk_widget_get_accessible(bar_), name.c_str());
  amount_ = gtk_label_new("");
  gtk_style_context_add_class(gtk_widget_get_style_context(amount_), "dim-label");
  GtkWidget* button = gtk_button_new_with_label(texts.cancel.c_str());
  g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* b, gpointer self) noexcept {
                     guarded([&] {
                       gtk_widget_set_sensitive(GTK_WIDGET(b), FALSE);
                       // A copy: cancelling may end the download, and this line with it.
                       if (auto asked = static_cast<DownloadLine*>(self)->cancel_) asked();
                     });
                   }),
                   this);
  gtk_box_pack_start(GTK_BOX(content), label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), bar_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), amount_, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(content), button, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), content, FALSE, FALSE, 0);
  gtk_widget_show_all(row);
  if (strip) {
    gtk_box_pack_start(GTK_BOX(strip), row, FALSE, FALSE, 0);
    gtk_widget_show(strip);
  }
}

DownloadLine::~DownloadLine() {
  // The timer holds a bare pointer to this line, so it must not outlive it.
  if (pulse_ != 0) g_source_remove(pulse_);
  GtkWidget* strip = gtk_widget_get_parent(row_.get());
  if (!strip) return;  // its window has gone
  gtk_container_remove(GTK_CONTAINER(strip), row_.get());
  GList* left = gtk_container_get_children(GTK_CONTAINER(strip));
  if (!left) gtk_widget_hide(strip);
  g_list_free(left);
}

void DownloadLine::update(std::uint64_t received, std::optional<std::uint64_t> total) {
  if (!gtk_widget_get_parent(row_.get())) return;  // its window has gone, and the widgets in it
  const std::string amount = texts_.amount ? texts_.amount(received, total) : in_bytes(received, total);
  gtk_label_set_text(GTK_LABEL(amount_), amount.c_str());
  if (total) {
    if (pulse_ != 0) g_source_remove(pulse_);
    pulse_ = 0;
    // More bytes than announced still give a full bar: 300 of 200 is 1.5, held to 1.0.
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar_),
                                  std::clamp(static_cast<double>(received) / static_cast<double>(*total), 0.0, 1.0));
  } else if (pulse_ == 0) {
    // Without a total the bar only moves back and forth. A later update finds pulse_ set and
    // starts no second timer.
    pulse_ = g_timeout_add(kPulseMilliseconds, +[](gpointer self) noexcept -> gboolean {
      auto* line = static_cast<DownloadLine*>(self);
      if (!gtk_widget_get_parent(line->row_.get())) {
        // Returning G_SOURCE_REMOVE ends the source, so its id is cleared or the destructor would
        // remove it again.
        line->pulse_ = 0;
        return G_SOURCE_REMOVE;
      }
      gtk_progress_bar_pulse(GTK_PROGRESS_BAR(line->bar_));
      return G_SOURCE_CONTINUE;
    }, this);
  }
}

}  // namespace framework::gtk
