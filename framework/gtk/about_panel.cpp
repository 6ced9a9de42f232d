// The About panel, one at a time; its title is the menu item's label.
#include <utility>

#include "gtk/callback.hpp"
#include "gtk/dialogs.hpp"

namespace framework::gtk {

// While open_ is set, a call only brings the existing panel forward; its context, parent and icon
// arguments go unused.
void AboutPanel::show(const Context& context, GtkWindow* parent, GdkPixbuf* fallback_icon) {
  if (open_) {
    gtk_window_present(GTK_WINDOW(open_));
    return;
  }
  const PackageInfo& package = context.package;
  GtkWidget* dialog = gtk_about_dialog_new();
  auto* about = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(about, package.product_name.c_str());
  if (!title_.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title_.c_str());
  gtk_about_dialog_set_version(about, package.version.c_str());
  gtk_about_dialog_set_comments(about, package.description.c_str());
  // An icon the theme holds under the application identifier wins over fallback_icon; with
  // neither, no logo is set here.
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), context.identifier.c_str())) {
    gtk_about_dialog_set_logo_icon_name(about, context.identifier.c_str());
  } else if (fallback_icon) {
    gtk_about_dialog_set_logo(about, fallback_icon);
  }
  if (parent) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  open_ = dialog;
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  // Clearing open_ on destroy, whatever closed the dialog, lets the next call build a new one
  // instead of presenting a dead widget. The handler holds a bare pointer to this object, which
  // must still exist when it runs.
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) noexcept {
                     static_cast<AboutPanel*>(self)->open_ = nullptr;
                   }),
                   this);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace framework::gtk
