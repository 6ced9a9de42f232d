// Update checks against the organisation's server: on demand from the menu, and
// automatically once a server has been reached, then every 6 hours. A check that finds a
// newer signed build asks the user, then installs it and starts the program again; a
// program installed by the system's package manager, or in a folder that is not a bundle of
// its own, only tells that it is there.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <functional>
#include <optional>

#include "framework/app.hpp"
#include "framework/updater/install.hpp"
#include "framework/updater/updater.hpp"
#include "framework/url.hpp"
#include "mise_a_jour/paquet.hpp"

namespace solvane {

// Below the server address, with the placeholders the updater fills in.
inline constexpr char kModeleMiseAJour[] =
    "api/bureau/mise-a-jour/{{target}}/{{arch}}/{{bundle_type}}/{{current_version}}";
// From the end of one automatic check to the start of the next.
inline constexpr std::chrono::seconds kIntervalleVerifications{21600};

// What may differ between the installed program and a test of it; the program uses the
// defaults. Registered as managed state at set-up.
struct ReglagesMiseAJour {
  framework::updater::UpdaterOptions options;
  framework::updater::InstallOptions installation;  // helper: empty for the bundle's own
  // The pause between two automatic checks.
  std::function<void(std::chrono::seconds)> attendre;
  // Installed by the system's package manager, which alone may replace the program's files:
  // an update is then told, never downloaded. Empty: as the build says.
  std::optional<bool> gestionnaire_de_paquets;
};

// The bundle of the program at `executable` (whose application identifier is `identifiant`)
// when an update may replace it, a bundle of its own; else the text saying why not. Reads the
// folder. Any thread.
framework::Result<std::filesystem::path> paquet_remplacable(const framework::Result<std::filesystem::path>& executable,
                                                            const std::string& identifiant);

// One check against `serveur` (a canonical address). `manuel`: the user asked from the menu,
// and is told every outcome; an automatic check speaks only when it finds an update (told once
// per version and per run when this copy cannot install it itself). While an offer is shown or
// an installation runs, another check offers nothing. Installation failures are always told.
// On success the program restarts. Waits for the user's answers: a runtime thread, never the
// main thread.
void verifier_mises_a_jour(framework::App app, framework::Url serveur, bool manuel);

// Starts the automatic checks, once per process and only when the workstation allows them;
// returns at once. Any thread.
void lancer_verifications_automatiques(framework::App& app);

}  // namespace solvane
