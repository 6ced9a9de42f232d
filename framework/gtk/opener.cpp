// The system opener: an address handed to the user's default application for its scheme.
#include "gtk/backend.hpp"
#include "gtk/callback.hpp"

namespace framework::gtk {
namespace {

void launched(GObject*, GAsyncResult* result, gpointer) noexcept {
  guarded([&] {
    GError* raw = nullptr;
    // A failure (no application for the scheme, one that would not start) is dropped.
    g_app_info_launch_default_for_uri_finish(result, &raw);
    GErrorPtr error(raw);
  });
}

}  // namespace

Result<void> GtkBackend::open_url(const std::string& url) {
  // The launch context gives the started application our display and startup notice.
  GObjectPtr<GdkAppLaunchContext> context;
  if (GdkDisplay* display = gdk_display_get_default()) {
    context = GObjectPtr<GdkAppLaunchContext>::adopt(gdk_display_get_app_launch_context(display));
  }
  // Asynchronous, so that a slow start of the other application never holds the loop.
  g_app_info_launch_default_for_uri_async(url.c_str(), context ? G_APP_LAUNCH_CONTEXT(context.get()) : nullptr,
                                          nullptr, launched, nullptr);
  return success();
}

}  // namespace framework::gtk
