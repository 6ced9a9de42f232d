// What a page asks to use (notifications, position, camera, microphone, clipboard, ...):
// each of WebKit's requests translated into the window's permission handler and answered
// at once, so that WebKit never decides by itself and the user is never asked; and the
// notifications of pages that were granted them, shown as the application's own.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gtk/backend.hpp"
#include "gtk/browser_window.hpp"
#include "gtk/callback.hpp"

namespace framework::gtk {
namespace {

// The kinds a request asks for: a camera-and-microphone request asks for both.
std::vector<Permission> asked_for(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return {Permission::notifications};
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {Permission::geolocation};
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) return {Permission::screen_capture};
    std::vector<Permission> kinds;
    if (webkit_user_media_permission_is_for_video_device(media)) kinds.push_back(Permission::camera);
    if (webkit_user_media_permission_is_for_audio_device(media)) kinds.push_back(Permission::microphone);
    if (kinds.empty()) kinds.push_back(Permission::other);
    return kinds;
  }
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {Permission::clipboard_read};
  if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return {Permission::pointer_lock};
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return {Permission::device_info};
  if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) return {Permission::storage_access};
  if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) return {Permission::media_keys};
  return {Permission::other};
}

// The names of the Permissions API (navigator.permissions.query); any other ("push",
// "screen-wake-lock", ...) is a kind no policy has seen.
Permission named(std::string_view name) {
  if (name == "notifications") return Permission::notifications;
  if (name == "geolocation") return Permission::geolocation;
  if (name == "camera") return Permission::camera;
  if (name == "microphone") return Permission::microphone;
  if (name == "clipboard-read") return Permission::clipboard_read;
  if (name == "storage-access") return Permission::storage_access;
  return Permission::other;
}

std::optional<Url> page_of(WebKitWebView* view) {
  const gchar* shown = webkit_web_view_get_uri(view);
  auto url = Url::parse(shown ? shown : "");
  if (!url) return std::nullopt;
  return std::move(*url);
}

// A view whose window has gone, or a request the handler does not grant, is denied.
gboolean permission_requested(WebKitWebView* view, WebKitPermissionRequest* request, gpointer backend) noexcept {
  const bool granted = guarded(false, [&] {
    const BrowserWindow* window = static_cast<GtkBackend*>(backend)->find(view);
    if (!window) return false;
    const std::optional<Url> page = page_of(view);
    for (Permission kind : asked_for(request)) {
      if (!window->permission_granted(PermissionRequest{kind, page})) return false;
    }
    return true;
  });
  if (granted) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

// navigator.permissions.query answers what a request would get: granted or denied, never
// "prompt", since nothing is ever asked. The origin is the one asking, frame included.
gboolean permission_state_queried(WebKitWebView* view, WebKitPermissionStateQuery* query, gpointer backend) noexcept {
  const bool granted = guarded(false, [&] {
    const BrowserWindow* window = static_cast<GtkBackend*>(backend)->find(view);
    if (!window) return false;
    std::optional<Url> origin;
    if (WebKitSecurityOrigin* security = webkit_permission_state_query_get_security_origin(query)) {
      GCharPtr text(webkit_security_origin_to_string(security));
      if (auto parsed = Url::parse(text ? text.get() : "")) origin = std::move(*parsed);
    }
    const gchar* name = webkit_permission_state_query_get_name(query);
    return window->permission_granted(PermissionRequest{named(name ? name : ""), origin});
  });
  webkit_permission_state_query_finish(query,
                                       granted ? WEBKIT_PERMISSION_STATE_GRANTED : WEBKIT_PERMISSION_STATE_DENIED);
  return TRUE;
}

// WebKit shows a page's notification only once the page was granted them: it goes out
// through the application's notification service, under the application's name, and
// clicking it raises the window whose page sent it.
gboolean notification_shown(WebKitWebView* view, WebKitNotification* notification, gpointer backend) noexcept {
  guarded([&] {
    auto& b = *static_cast<GtkBackend*>(backend);
    const BrowserWindow* window = b.find(view);
    if (!window) return;
    const gchar* title = webkit_notification_get_title(notification);
    const gchar* body = webkit_notification_get_body(notification);
    b.notify_for(window->label(), title ? title : "", body ? body : "");
  });
  return TRUE;
}

}  // namespace

void follow_permissions(GtkBackend& backend, WebKitWebView* view) {
  g_signal_connect(view, "permission-request", G_CALLBACK(permission_requested), &backend);
  g_signal_connect(view, "query-permission-state", G_CALLBACK(permission_state_queried), &backend);
  g_signal_connect(view, "show-notification", G_CALLBACK(notification_shown), &backend);
}

}  // namespace framework::gtk
