// The helper that installs an update over a bundle the user may not write (a bundle
// installed for every user), run with the administrator's rights through pkexec:
// solvane-installation ARCHIVE SIGNATURE VERSION. Its key, version and bundle layout are
// the build's own, never its caller's.
#include <iostream>

#include "demarrage/integre.hpp"
#include "framework/json.hpp"
#include "framework/updater/config.hpp"
#include "framework/updater/install.hpp"
#include "mise_a_jour/paquet.hpp"

namespace {

framework::Result<framework::updater::HelperIdentity> identite() {
  auto application = solvane::integre::application();
  if (!application) return application.failure();
  const auto texte = [&](const char* cle) {
    auto valeur = application->find(cle);
    return valeur != application->end() && valeur->is_string() ? valeur->get<std::string>() : std::string();
  };
  auto section = application->find("updater");
  if (section == application->end()) return framework::fail("the configuration has no updater section");
  auto configuration = framework::updater::decode_updater_config(*section);
  if (!configuration) return configuration.failure();
  return framework::updater::HelperIdentity{solvane::disposition_paquet(texte("packageName"), texte("identifier")),
                                            configuration->pubkey, texte("version"),
                                            configuration->max_archive_bytes};
}

}  // namespace

int main(int argc, char** argv) {
  auto moi = identite();
  if (!moi) {
    std::cerr << "built-in configuration: " << moi.error() << "\n";
    return 1;
  }
  return framework::updater::run_install_helper(*moi, argc, argv);
}
