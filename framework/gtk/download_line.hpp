// The line a running download shows at the bottom of its window: its name, a progress
// bar, how far it has come and a cancel button.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "framework/window.hpp"
#include "gtk/gobject.hpp"

namespace framework::gtk {

// The strip holding a window's download lines, packed below its page. Main thread.
GtkWidget* make_download_strip(GtkWindow* window);

class DownloadLine {
 public:
  // Adds a line to `window`'s strip; `cancel` runs when its button is pressed.
  DownloadLine(GtkWindow* window, const std::string& name, const DownloadTexts& texts, std::function<void()> cancel);
  // Takes the line away (nothing to do once its window is gone).
  ~DownloadLine();
  DownloadLine(const DownloadLine&) = delete;
  DownloadLine& operator=(const DownloadLine&) = delete;

  void update(std::uint64_t received, std::optional<std::uint64_t> total);

 private:
  GObjectPtr<GtkWidget> row_;
  GtkWidget* bar_ = nullptr;
  GtkWidget* amount_ = nullptr;
  DownloadTexts texts_;
  std::function<void()> cancel_;
  guint pulse_ = 0;
};

}  // namespace framework::gtk
