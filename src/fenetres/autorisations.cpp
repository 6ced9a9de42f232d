#include "fenetres/autorisations.hpp"

#include "fenetres/navigation.hpp"

namespace solvane {

bool decider_autorisation(const framework::App& app, const framework::PermissionRequest& demande) {
  switch (demande.permission) {
    case framework::Permission::notifications:
      return demande.page && meme_origine_que_le_serveur(app, *demande.page);
    // Nothing of the machine that the application's pages have no use for: position,
    // camera and microphone, the screen, the clipboard's content, the pointer, the list
    // of devices, another site's storage, encrypted media, and whatever comes next.
    case framework::Permission::geolocation:
    case framework::Permission::camera:
    case framework::Permission::microphone:
    case framework::Permission::screen_capture:
    case framework::Permission::clipboard_read:
    case framework::Permission::pointer_lock:
    case framework::Permission::device_info:
    case framework::Permission::storage_access:
    case framework::Permission::media_keys:
    case framework::Permission::other:
      return false;
  }
  return false;
}

}  // namespace solvane
