// The built-in configuration, fixed when the program is built: identity, start page and
// its security policy, access rules and the updater's settings.
#pragma once

#include "framework/context.hpp"
#include "framework/result.hpp"

namespace solvane {

// Builds the framework context from the compiled-in texts. Only a broken build can make
// it fail. Any thread.
framework::Result<framework::Context> materialiser_configuration();

// Whether this build was made for a distribution package (`updatesInstalledBy` is
// "packageManager", not "client"): its package manager alone installs updates. Only a
// broken build can make it fail. Any thread.
framework::Result<bool> gere_par_un_gestionnaire_de_paquets();

}  // namespace solvane
