// The GTK backend's support facts. Everything here reads libraries and the environment
// without opening a display: the version functions need no gtk_init.
#include "framework/diagnostics.hpp"

#include <cstdlib>
#include <string>

#include "framework/http.hpp"
#include "freedesktop/paths.hpp"
#include "gtk/web_context.hpp"
#include "http/proxy.hpp"

namespace framework::diagnostics {
namespace {

std::string version(guint major, guint minor, guint micro) {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(micro);
}

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// As GDK chooses its own back end: the one GDK_BACKEND forces, else Wayland when the
// session names a compositor, then X11.
Display session_display() {
  if (const char* forced = std::getenv("GDK_BACKEND")) {
    const std::string first = std::string(forced).substr(0, std::string(forced).find(','));
    if (first == "x11" && set("DISPLAY")) return Display::x11;
    if (first == "wayland" && set("WAYLAND_DISPLAY")) return Display::wayland;
  }
  if (set("WAYLAND_DISPLAY")) return Display::wayland;
  if (set("DISPLAY")) return Display::x11;
  const char* type = std::getenv("XDG_SESSION_TYPE");
  if (type && std::string(type) == "wayland") return Display::wayland;
  if (type && std::string(type) == "x11") return Display::x11;
  return Display::none;
}

}  // namespace

Platform platform(const Context& context, std::string_view helper_name) {
  Platform facts;
  facts.display = session_display();
  facts.web_engine = "WebKitGTK " + version(webkit_get_major_version(), webkit_get_minor_version(),
                                            webkit_get_micro_version());
  facts.toolkit = "GTK " + version(gtk_get_major_version(), gtk_get_minor_version(), gtk_get_micro_version());
  facts.http_library = http::library_version();
  facts.sandbox_failure = gtk::sandbox_failure(gtk::start_sandbox_probe());
  facts.config_dir = freedesktop::config_dir(context.identifier);
  facts.system_config_dir = freedesktop::system_config_dir(context.identifier);
  facts.executable = freedesktop::executable();
  facts.bundle_helper = freedesktop::bundle_helper(helper_name);
  return facts;
}

void follow_platform_proxies() {
  if (!http::detail::platform_proxies()) gtk::use_desktop_proxies();
}

}  // namespace framework::diagnostics
