// The page-zoom keys of a browsing window, handled natively: no page is granted anything.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace framework::gtk {

// Ctrl with "-", "=" or "+" and "0", and Ctrl with the wheel over the page, change the
// page zoom of `view` (shown in `window`) in steps of 0.2 between 0.2 and 10; every newly
// loaded page starts at 1. The keys are taken before the page sees them; a zooming wheel
// does not scroll. Main thread; the handlers go with the window and the view.
void enable_zoom_keys(GtkWindow* window, WebKitWebView* view);

}  // namespace framework::gtk
