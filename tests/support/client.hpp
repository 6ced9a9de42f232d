// The client as the tests drive it: the whole application on the in-memory backend, and
// the server check of one typed address.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "config/version.hpp"
#include "demarrage/configuration.hpp"
#include "demarrage/demarrage.hpp"
#include "framework/testing/harness.hpp"
#include "serveur/adresse.hpp"
#include "serveur/verification.hpp"
#include "temp_dir.hpp"

namespace test_support {

// The client's configuration folder for the temporary user `home`.
inline std::filesystem::path dossier_de_configuration(const TemporaryHome& home) {
  return home.config_dir(SOLVANE_IDENTIFIANT);
}

// The application assembled as the program assembles it, running on the in-memory
// backend. The computer's settings are looked for at `home`/poste.json, so a test controls
// them from its temporary home (most leave the file absent). The caller checks
// setup_result(). Throws std::runtime_error when the built-in configuration does not build.
inline std::unique_ptr<framework::testing::Harness> lancer_client(const std::filesystem::path& home,
                                                                  solvane::OptionsVerification verification = {}) {
  auto configuration = solvane::materialiser_configuration();
  if (!configuration.ok()) throw std::runtime_error("configuration: " + configuration.error());
  solvane::OptionsDemarrage options;
  options.reglages_du_poste = home / "poste.json";
  options.verification = std::move(verification);
  return std::make_unique<framework::testing::Harness>(solvane::assembler(std::move(*configuration), options));
}

// The outcome of checking the server at `adresse` as typed: "" when it is accepted, else
// the text the user would read ("normalisation: …" when the address itself is refused).
inline std::string verifier(const std::string& adresse, const solvane::OptionsVerification& options = {}) {
  auto url = solvane::normaliser_adresse(adresse);
  if (!url) return "normalisation: " + url.error();
  auto resultat = solvane::verifier_serveur(*url, options);
  return resultat.ok() ? "" : resultat.error();
}

}  // namespace test_support
