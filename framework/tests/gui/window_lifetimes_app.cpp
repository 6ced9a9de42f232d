// On the real GTK backend, through its internals: nothing a window asked for acts on it
// once it has closed. A print asked for a window that closes before the print dialog opens
// does nothing. Exits 0 when that held, 1 otherwise.
#include <gtk/gtk.h>

#include <cstdlib>
#include <iostream>

#include "framework/app.hpp"
#include "framework/testing/pages.hpp"
#include "gtk/backend.hpp"
#include "gtk/browser_window.hpp"

namespace {

using framework::App;
using framework::Result;
using framework::gtk::BrowserWindow;

const char* kPage = "<!DOCTYPE html><html><head><title>t</title></head><body>page</body></html>";

Result<void> build(App& app, const char* label) {
  framework::WindowOptions options;
  options.label = label;
  options.title = label;
  auto built = app.build_window(std::move(options));
  if (!built) return built.failure();
  return framework::success();
}

bool a_dialog_is_shown() {
  GList* toplevels = gtk_window_list_toplevels();
  bool shown = false;
  for (GList* item = toplevels; item; item = item->next) {
    auto* widget = GTK_WIDGET(item->data);
    if (GTK_IS_DIALOG(widget) && gtk_widget_get_visible(widget)) shown = true;
  }
  g_list_free(toplevels);
  return shown;
}

}  // namespace

int main(int argc, char** argv) {
  static framework::testing::RuntimePages pages;
  pages.add("/index.html", kPage);

  framework::Context context;
  context.package.product_name = "Fenêtres";
  context.package.package_name = "window-lifetimes-app";
  context.identifier = "org.example.windowlifetimes";
  context.assets = pages.table();

  framework::AppBuilder builder(std::move(context));
  builder.setup([](App& app) -> Result<void> {
    if (auto r = build(app, "principale"); !r) return r;
    if (auto r = build(app, "autre"); !r) return r;
    const auto& shared = framework::detail::Handles::shared(app);
    // The print's dialog is opened from the loop; the window closes first.
    if (auto r = app.window("autre")->print(); !r) return r;
    gtk_widget_destroy(GTK_WIDGET(static_cast<BrowserWindow*>(shared->windows.find("autre"))->window));
    // Runs after the print's own step (or inside its dialog's loop, had it opened one).
    shared->backend->post([app]() mutable {
      if (a_dialog_is_shown()) {
        std::cout << "FAIL a print dialog opened for a closed window" << std::endl;
        std::_Exit(1);
      }
      std::cout << "ok   a print for a closed window did nothing" << std::endl;
      app.exit(0);
    });
    return framework::success();
  });
  framework::Failure failure = std::move(builder).run(argc, argv);
  std::cerr << "could not start: " << failure.message << std::endl;
  return 2;
}
