// The launcher's activation token, handed from a second launch to the running instance.
//
// A Wayland launcher gives the program the token that lets it raise a window
// (xdg-activation) as XDG_ACTIVATION_TOKEN; X11 launchers, and Wayland ones that set both,
// give DESKTOP_STARTUP_ID. GTK 3 knows only the second: it takes it from the environment
// when the library loads, passes it along with a second launch's command line as
// "desktop-startup-id", and the running instance then uses it to activate the window it
// presents (and to tell the launcher the launch is complete). The application class below
// adds the Wayland token under that name when GTK has none to pass.
#include "gtk/backend.hpp"

#include <cstdlib>
#include <string>

namespace framework::gtk {
namespace {

constexpr char kPlatformKey[] = "desktop-startup-id";

// The class GtkApplication's own add_platform_data belongs to.
GApplicationClass* parent_class = nullptr;

// Read once at start: the variable is removed then, as the token is spent once used and is
// nothing for the programs this one starts.
std::string& wayland_token() {
  static std::string token;
  return token;
}

void add_platform_data(GApplication* application, GVariantBuilder* builder) noexcept {
  // GTK adds its own first; it has one exactly when DESKTOP_STARTUP_ID was set, which
  // launchers that set both give the same value.
  parent_class->add_platform_data(application, builder);
  if (!wayland_token().empty() && g_utf8_validate(wayland_token().c_str(), -1, nullptr)) {
    g_variant_builder_add(builder, "{sv}", kPlatformKey, g_variant_new_string(wayland_token().c_str()));
  }
}

void class_init(gpointer klass, gpointer) noexcept {
  parent_class = static_cast<GApplicationClass*>(g_type_class_peek_parent(klass));
  static_cast<GApplicationClass*>(klass)->add_platform_data = add_platform_data;
}

// A subclass with nothing of its own but that function. Registered once, on first use.
GType launching_application_type() {
  static const GType type =
      g_type_register_static_simple(GTK_TYPE_APPLICATION, "FrameworkLaunchingApplication", sizeof(GtkApplicationClass),
                                    class_init, sizeof(GtkApplication), nullptr, GTypeFlags{});
  return type;
}

}  // namespace

GObjectPtr<GtkApplication> new_application(const std::string& identifier, GApplicationFlags flags) {
  if (const char* token = std::getenv("XDG_ACTIVATION_TOKEN")) {
    wayland_token() = token;
    ::unsetenv("XDG_ACTIVATION_TOKEN");
  }
  return GObjectPtr<GtkApplication>::adopt(GTK_APPLICATION(g_object_new(
      launching_application_type(), "application-id", identifier.c_str(), "flags", flags, nullptr)));
}

}  // namespace framework::gtk
