// What stays inside the browsing windows: the local content, the current server's pages
// and the workstation's sign-in origins (which are granted nothing). Other addresses are
// refused there; web, mail and telephone links go to the user's default applications, and
// same-origin new-window requests get a window of ours.
#pragma once

#include "framework/app.hpp"
#include "framework/url.hpp"

namespace solvane {

// True when `url` has the same (tuple) origin as the current server address, read anew
// from `Etat` at each call; false while no server is current. Never blocks for long.
bool meme_origine_que_le_serveur(const framework::App& app, const framework::Url& url);

// True when `url` is on one of the workstation's sign-in origins while a server is
// current: the server's own sign-in goes through them, inside the window.
bool origine_de_connexion(const framework::App& app, const framework::Url& url);

// The navigation handler: true lets the web view load `url`. A refused web, mail or
// telephone address is handed to the system opener. Main thread; answers at once.
bool autoriser_navigation(framework::App& app, const framework::Url& url);

// The new-window handler. A server address gets a secondary window "fenetre-N", built on
// the runtime after this returns; anything else goes to the system opener. The web view
// itself is always refused. Build failures are dropped. Main thread; answers at once.
void traiter_nouvelle_fenetre(framework::App& app, const framework::Url& url);

}  // namespace solvane
