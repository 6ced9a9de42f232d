// The GTK backend's platform paths: the freedesktop.org rules (freedesktop/paths.hpp), with
// the Downloads folder as GLib reads it from the user's declared folders.
#include "freedesktop/paths.hpp"
#include "gtk/backend.hpp"

namespace framework::gtk {

Result<std::filesystem::path> GtkBackend::config_dir() { return freedesktop::config_dir(app_.context.identifier); }
Result<std::filesystem::path> GtkBackend::data_dir() { return freedesktop::data_dir(app_.context.identifier); }
Result<std::filesystem::path> GtkBackend::cache_dir() { return freedesktop::cache_dir(app_.context.identifier); }
Result<std::filesystem::path> GtkBackend::executable() { return freedesktop::executable(); }

Result<std::filesystem::path> GtkBackend::downloads_dir() {
  auto home = freedesktop::home_dir();
  if (!home) return fail("no home directory is known for the current user");
  // GLib reads XDG_DOWNLOAD_DIR from user-dirs.dirs (~/Téléchargements on a French desktop).
  std::optional<std::filesystem::path> declared;
  if (const gchar* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) declared.emplace(folder);
  return freedesktop::downloads_dir_from(declared, *home);
}

std::filesystem::path GtkBackend::system_config_dir() {
  return freedesktop::system_config_dir(app_.context.identifier);
}
std::filesystem::path GtkBackend::bundle_helper(std::string_view name) { return freedesktop::bundle_helper(name); }

}  // namespace framework::gtk
