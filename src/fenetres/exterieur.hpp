// Links that leave the application: web, mail and telephone addresses go to the user's
// default application for them.
#pragma once

#include "framework/app.hpp"
#include "framework/url.hpp"

namespace solvane {

// Hands an `http`, `https`, `mailto` or `tel` URL to the system opener; any other scheme
// does nothing. Never waits for the other application; its failures are ignored. Any thread.
void ouvrir_a_l_exterieur(framework::App& app, const framework::Url& url);

}  // namespace solvane
