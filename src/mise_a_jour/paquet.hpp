// The client's bundle as an update sees it: the program, the list of its own files and
// what the user is told when the folder it runs from is not a bundle of its own. Shared by
// the client and its privileged installation helper.
#pragma once

#include <string>

#include "framework/updater/bundle.hpp"

namespace solvane {

// The helper that replaces a bundle the user may not write, inside the bundle itself where
// the platform keeps such programs (App::bundle_helper).
inline constexpr char kNomAideInstallation[] = "solvane-installation";

inline framework::updater::BundleLayout disposition_paquet(const std::string& programme,
                                                           const std::string& identifiant) {
  return {programme, "share/" + identifiant + "/files",
          "Solvane n'est pas installé dans un dossier qui lui est propre ; mettez-le à jour de la façon dont il a "
          "été installé"};
}

}  // namespace solvane
