// Building a browsing window and the operations on it.
#include <string>

#include "gtk/browser_window.hpp"

#include "gtk/backend.hpp"
#include "gtk/callback.hpp"
#include "gtk/download_line.hpp"
#include "gtk/menu.hpp"
#include "gtk/spell_checking.hpp"
#include "gtk/window_state.hpp"
#include "gtk/zoom.hpp"
#include "link_click.hpp"

namespace framework::gtk {
namespace {

void add_script(WebKitUserContentManager* manager, const char* source, WebKitUserContentInjectedFrames frames) {
  WebKitUserScript* script = webkit_user_script_new(source, frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                    nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

void set_icon(GtkWindow* window, const std::string& png) {
  if (png.empty()) return;
  auto loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
  const auto* bytes = reinterpret_cast<const guchar*>(png.data());
  if (gdk_pixbuf_loader_write(loader.get(), bytes, png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader.get(), nullptr)) {
    gtk_window_set_icon(window, gdk_pixbuf_loader_get_pixbuf(loader.get()));
  }
}

// A followed link as the portable rule reads it (link_click.hpp).
bool link_for_new_window(WebKitNavigationAction* action) {
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) return false;
  detail::LinkActivation link;
  switch (webkit_navigation_action_get_mouse_button(action)) {
    case 0: link.button = detail::PointerButton::none; break;
    case GDK_BUTTON_PRIMARY: link.button = detail::PointerButton::primary; break;
    case GDK_BUTTON_MIDDLE: link.button = detail::PointerButton::middle; break;
    default: link.button = detail::PointerButton::other; break;
  }
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  link.control = (modifiers & GDK_CONTROL_MASK) != 0;
  link.shift = (modifiers & GDK_SHIFT_MASK) != 0;
  return detail::opens_in_new_window(link);
}

// The handlers of a view find its window through the backend at each call, so none
// holds a pointer that could outlive the window: a view whose window has gone (it is
// being taken down) gets the safe answers, a refusal and no new window.

// Translates WebKit's question into the window's handlers and applies the answer.
gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer backend) noexcept {
  return guarded(FALSE, [&]() -> gboolean {
    const BrowserWindow* window = static_cast<GtkBackend*>(backend)->find(view);
    if (!window) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        auto url = Url::parse(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
        bool allow = false;  // an address that does not even parse is refused
        if (url && (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || link_for_new_window(action))) {
          window->new_window_asked(*url);
        } else if (url) {
          allow = window->navigation_allowed(*url);
        }
        if (allow) {
          webkit_policy_decision_use(decision);
        } else {
          webkit_policy_decision_ignore(decision);
        }
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
          webkit_policy_decision_download(decision);
          return TRUE;
        }
        return FALSE;
      }
      default:
        return FALSE;
    }
  });
}

// window.open: the page gets no window of WebKit's own; the handler decides what happens.
GtkWidget* create_web_view(WebKitWebView* view, WebKitNavigationAction* action, gpointer backend) noexcept {
  return guarded(static_cast<GtkWidget*>(nullptr), [&]() -> GtkWidget* {
    const BrowserWindow* window = static_cast<GtkBackend*>(backend)->find(view);
    if (!window) return nullptr;
    auto url = Url::parse(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    if (url) window->new_window_asked(*url);
    return nullptr;
  });
}


}  // namespace

Result<std::unique_ptr<detail::NativeWindow>> GtkBackend::build_window(const WindowOptions& options) {
  GtkWidget* window_widget = gtk_application_window_new(application_.get());
  auto* window = GTK_WINDOW(window_widget);
  add_window_actions(GTK_APPLICATION_WINDOW(window_widget));
  gtk_window_set_title(window, options.title.c_str());
  // The label names the window for the window manager too (WM_WINDOW_ROLE), as it does
  // for the window state service.
  gtk_window_set_role(window, options.label.c_str());
  gtk_window_set_default_size(window, options.inner_size.width, options.inner_size.height);
  if (options.min_inner_size) {
    GdkGeometry hints{};
    hints.min_width = options.min_inner_size->width;
    hints.min_height = options.min_inner_size->height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  set_icon(window, app_.context.window_icon_png);
  bool shown = true;
  if (window_states_) {
    if (const detail::WindowState* saved = window_states_->find(options.label)) {
      shown = restore_window_state(window, *saved);
    }
    follow_window_state(window, options.label, *window_states_);
  }

  auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  if (app_.context.expose_bridge_globally) {
    add_script(content.get(), bridge_page_script().c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
  }
  for (const std::string& source : options.main_frame_scripts) {
    add_script(content.get(), source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
  }
  GtkWidget* view_widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                                   "user-content-manager", content.get(), nullptr));
  auto* view = WEBKIT_WEB_VIEW(view_widget);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // window.open must reach the new-window handler even without a user gesture.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  // Whether a data: document may replace the page is the navigation handler's to say;
  // WebKit would refuse it on its own otherwise.
  webkit_settings_set_allow_top_navigation_to_data_urls(settings, TRUE);

  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(create_web_view), this);
  follow_load_failures(*this, view);
  follow_client_certificate_requests(*this, view);
  follow_permissions(*this, view);
  load_spelling_on_first_input(view);
  if (options.zoom_hotkeys) enable_zoom_keys(window, view);
  if (options.page_may_close) {
    g_signal_connect_swapped(view, "close", G_CALLBACK(+[](GtkWindow* closing, WebKitWebView*) noexcept {
                               gtk_window_close(closing);
                             }),
                             window);
  }
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer self) noexcept {
                     guarded([&] {
                       auto& backend = *static_cast<GtkBackend*>(self);
                       if (BrowserWindow* w = backend.find(GTK_WINDOW(widget))) backend.app().windows.remove(*w);
                     });
                   }),
                   this);
  // The page fills the window; the find bar, when open, and the running downloads sit below it.
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(column), view_widget, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(column), make_find_bar(window, view, options.find_texts), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), make_download_strip(window), FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), column);
  return std::unique_ptr<detail::NativeWindow>(std::make_unique<BrowserWindow>(*this, options, window, view, shown));
}

void BrowserWindow::start() {
  webkit_web_view_load_uri(view, options().url.href().c_str());
  if (shown_) {
    gtk_widget_show_all(GTK_WIDGET(window));
  } else {
    gtk_widget_show_all(gtk_widget_get_parent(GTK_WIDGET(view)));  // built, but kept hidden as it was saved
  }
}

void BrowserWindow::load(const Url& url) { webkit_web_view_load_uri(view, url.href().c_str()); }
void BrowserWindow::reload() { webkit_web_view_reload(view); }

void BrowserWindow::eval(const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void BrowserWindow::unminimize() { gtk_window_deiconify(window); }
void BrowserWindow::show() { gtk_widget_show(GTK_WIDGET(window)); }
void BrowserWindow::focus() { gtk_window_present_with_time(window, GDK_CURRENT_TIME); }
bool BrowserWindow::is_focused() const { return gtk_window_is_active(window); }

std::string BrowserWindow::url() const {
  const gchar* uri = webkit_web_view_get_uri(view);
  return uri ? uri : "";
}

void BrowserWindow::print() {
  // A page asking again while its dialog is open gets no second dialog on top.
  if (printing_) return;
  PrintChoices& choices = backend_.print_choices();
  auto operation = GObjectPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(view));
  if (choices.settings) webkit_print_operation_set_print_settings(operation.get(), choices.settings.get());
  auto setup = GObjectPtr<GtkPageSetup>::adopt(choices.page_setup ? gtk_page_setup_copy(choices.page_setup.get())
                                                                  : gtk_page_setup_new());
  for (auto set : {gtk_page_setup_set_top_margin, gtk_page_setup_set_bottom_margin, gtk_page_setup_set_left_margin,
                   gtk_page_setup_set_right_margin}) {
    set(setup.get(), 0, GTK_UNIT_POINTS);
  }
  webkit_print_operation_set_page_setup(operation.get(), setup.get());
  printing_ = true;
  // The dialog runs its own loop: start it from the loop, so this call returns first.
  GtkBackend& backend = backend_;
  backend.post([&backend, operation, parent = GObjectPtr<GtkWindow>::ref(window)] {
    // The window may close before the dialog opens or while it is open (the reference
    // keeps its object, not the window): then there is nothing left to print, or to mark.
    if (!backend.find(parent.get())) return;
    const WebKitPrintOperationResponse response = webkit_print_operation_run_dialog(operation.get(), parent.get());
    if (BrowserWindow* w = backend.find(parent.get())) w->printing_ = false;
    if (response == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
      PrintChoices& kept = backend.print_choices();
      kept.settings = GObjectPtr<GtkPrintSettings>::adopt(
          gtk_print_settings_copy(webkit_print_operation_get_print_settings(operation.get())));
      kept.page_setup = GObjectPtr<GtkPageSetup>::adopt(
          gtk_page_setup_copy(webkit_print_operation_get_page_setup(operation.get())));
    }
  });
}

}  // namespace framework::gtk
