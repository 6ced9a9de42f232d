// The application's commands, named once in config/commandes.json: the handlers start-up
// registers, and the capabilities that grant them to pages at run time.
#pragma once

#include <string>
#include <vector>

#include "config/commandes.hpp"
#include "framework/access.hpp"
#include "framework/app.hpp"

namespace solvane {

// Registers every command of the table with its handler, synchronous or not as the table says.
void enregistrer_commandes(framework::AppBuilder& builder);

// The capability `identifiant` that grants `page` its commands; a page of remote content is
// granted them on the URL patterns `distantes`. Pure.
framework::access::Capability capacite(const commandes::Page& page, std::string identifiant,
                                       std::vector<std::string> distantes = {});

}  // namespace solvane
