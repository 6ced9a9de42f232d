// The backend's own windows besides the browsing ones: message and secret dialogs
// (message_dialog.cpp), the progress window, the report window and the About panel.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/backend.hpp"
#include "framework/context.hpp"

namespace framework::gtk {

// A modal message dialog centred on the screen; `answer` runs once on the main thread,
// with whether the affirmative button was chosen.
void show_message_dialog(const MessageContent& content, std::function<void(bool)> answer);

// A modal dialog asking for a secret above `parent` (none: centred on the screen), its entry
// hiding what is typed. `answer` runs once on the main thread: with what was typed on OK,
// with nothing when cancelled or closed.
void ask_secret_in_dialog(GtkWindow* parent, const SecretQuestion& question,
                          std::function<void(std::optional<SecretText>)> answer);

// A progress window above `parent` (may be null), closed when the result is destroyed
// (progress_window.cpp). `cancel` runs when the user asks to stop.
std::unique_ptr<detail::NativeProgress> open_progress_window(const ProgressContent& content, GtkWindow* parent,
                                                             std::function<void()> cancel);

// The report window: the text in a read-only, fixed-width view that scrolls, and a button
// that copies all of it. One per run; showing another report replaces the text of the open
// one (report_window.cpp).
class ReportWindow {
 public:
  ReportWindow() = default;
  ReportWindow(const ReportWindow&) = delete;
  ReportWindow& operator=(const ReportWindow&) = delete;

  void show(const ReportContent& content, GtkWindow* parent);

 private:
  GtkWidget* window_ = nullptr;  // while it is open
  GtkWidget* view_ = nullptr;
  GtkWidget* copy_ = nullptr;
};

// The About panel: the product's name, version, description and icon. One at a time
// (about_panel.cpp).
class AboutPanel {
 public:
  AboutPanel() = default;
  AboutPanel(const AboutPanel&) = delete;
  AboutPanel& operator=(const AboutPanel&) = delete;

  // The label of the menu's About item, which titles the panel (GTK would title it in its
  // own words).
  void set_title(std::string title) { title_ = std::move(title); }
  // Shows the panel above `parent` (may be null), or raises the open one. `fallback_icon`
  // stands for the installed icon when the desktop does not know it (may be null).
  void show(const Context& context, GtkWindow* parent, GdkPixbuf* fallback_icon);

 private:
  GtkWidget* open_ = nullptr;  // while it is open
  std::string title_;
};

}  // namespace framework::gtk
