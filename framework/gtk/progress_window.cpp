// Progress windows: a small dialog-like window above the window that started the work,
// with a line of text, a progress bar, a detail line and a cancel button.
#include <algorithm>
#include <memory>
#include <utility>

#include "gtk/callback.hpp"
#include "gtk/dialogs.hpp"
#include "gtk/gobject.hpp"

namespace framework::gtk {
namespace {

// How often a bar of unknown amount moves.
constexpr guint kPulseMilliseconds = 120;

class GtkProgress final : public detail::NativeProgress {
 public:
  GtkProgress(const ProgressContent& content, GtkWindow* parent, std::function<void()> cancel)
      : cancel_(std::move(cancel)) {
    window_.reset(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    auto* window = GTK_WINDOW(window_.get());
    gtk_window_set_title(window, content.title.c_str());
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_default_size(window, 420, -1);
    if (parent) {
      gtk_window_set_transient_for(window, parent);
      gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
    } else {
      gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_container_set_border_width(GTK_CONTAINER(box), 18);
    text_ = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(text_), 0);
    gtk_label_set_line_wrap(GTK_LABEL(text_), TRUE);
    bar_ = gtk_progress_bar_new();
    detail_ = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(detail_), 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(detail_), "dim-label");
    cancel_button_ = gtk_button_new_with_label(content.cancel_label.c_str());
    gtk_widget_set_halign(cancel_button_, GTK_ALIGN_END);
    gtk_widget_set_margin_top(cancel_button_, 6);
    gtk_box_pack_start(GTK_BOX(box), text_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), bar_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), detail_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), cancel_button_, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window_.get()), box);
    // The bar is read by screen readers as what it measures.
    atk_object_set_description(gtk_widget_get_accessible(bar_), content.title.c_str());

    g_signal_connect(cancel_button_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) noexcept {
                       guarded([&] { static_cast<GtkProgress*>(self)->ask_to_cancel(); });
                     }),
                     this);
    // Closing the window is asking to stop, when stopping is offered; otherwise it stays.
    g_signal_connect(window_.get(), "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) noexcept {
                       return guarded(TRUE, [&]() -> gboolean {
                         static_cast<GtkProgress*>(self)->ask_to_cancel();
                         return TRUE;
                       });
                     }),
                     this);
    // Escape asks to stop too, as in a dialog.
    g_signal_connect(window_.get(), "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer self) noexcept {
                       return guarded(FALSE, [&]() -> gboolean {
                         if (event->keyval != GDK_KEY_Escape) return FALSE;
                         static_cast<GtkProgress*>(self)->ask_to_cancel();
                         return TRUE;
                       });
                     }),
                     this);
    gtk_widget_show_all(window_.get());
    gtk_widget_hide(detail_);
    gtk_widget_hide(cancel_button_);
  }

  // The pulse goes before the window and the bar it moves.
  ~GtkProgress() override { stop_pulsing(); }

  void show(const ProgressState& state) override {
    gtk_label_set_text(GTK_LABEL(text_), state.text.c_str());
    atk_object_set_name(gtk_widget_get_accessible(bar_), state.text.c_str());
    gtk_label_set_text(GTK_LABEL(detail_), state.detail.c_str());
    gtk_widget_set_visible(detail_, !state.detail.empty());
    cancellable_ = state.cancellable;
    gtk_widget_set_visible(cancel_button_, cancellable_);
    if (state.fraction) {
      stop_pulsing();
      gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar_), std::clamp(*state.fraction, 0.0, 1.0));
    } else if (pulse_ == 0) {
      pulse_ = g_timeout_add(kPulseMilliseconds, +[](gpointer bar) noexcept -> gboolean {
        gtk_progress_bar_pulse(GTK_PROGRESS_BAR(bar));
        return G_SOURCE_CONTINUE;
      }, bar_);
    }
  }

 private:
  void ask_to_cancel() {
    if (!cancellable_ || asked_) return;
    asked_ = true;
    gtk_widget_set_sensitive(cancel_button_, FALSE);
    if (cancel_) cancel_();
  }

  void stop_pulsing() {
    if (pulse_ != 0) g_source_remove(pulse_);
    pulse_ = 0;
  }

  std::function<void()> cancel_;
  // A toplevel belongs to GTK's list of toplevels until it is destroyed: this is that end.
  struct DestroyWidget {
    void operator()(GtkWidget* widget) const noexcept { gtk_widget_destroy(widget); }
  };
  std::unique_ptr<GtkWidget, DestroyWidget> window_;
  GtkWidget* text_ = nullptr;
  GtkWidget* bar_ = nullptr;
  GtkWidget* detail_ = nullptr;
  GtkWidget* cancel_button_ = nullptr;
  guint pulse_ = 0;
  bool cancellable_ = false;
  bool asked_ = false;
};

}  // namespace

std::unique_ptr<detail::NativeProgress> open_progress_window(const ProgressContent& content, GtkWindow* parent,
                                                             std::function<void()> cancel) {
  return std::make_unique<GtkProgress>(content, parent, std::move(cancel));
}

}  // namespace framework::gtk
