// Choosing, retrying and leaving a server: the commands of the start page, the opening of
// a server in the main window with the permission its pages need, and the start-up
// connection.
#pragma once

#include <string>

#include "framework/app.hpp"
#include "framework/url.hpp"
#include "serveur/verification.hpp"

namespace solvane {

// How the server checks of this process are made; tests shorten the limit or add a CA.
struct ReglagesVerification {
  OptionsVerification options;
};

inline constexpr const char* kAucunServeur = "Aucun serveur n'est configuré.";
inline constexpr const char* kFenetreIntrouvable = "Fenêtre introuvable.";

// The commands, as the command table registers them. `infos` and `changer_de_serveur`
// run on the main thread; `enregistrer_serveur` and `reessayer` on the runtime.
framework::Result<framework::json::Value> infos(framework::App& app, const framework::Invocation&);
framework::Result<framework::json::Value> enregistrer_serveur(framework::App& app, const framework::Invocation& appel);
framework::Result<framework::json::Value> reessayer(framework::App& app, const framework::Invocation&);
framework::Result<framework::json::Value> commande_changer_de_serveur(framework::App& app,
                                                                      const framework::Invocation&);

// Grants the server's origin its run-time permission if it has none yet, then moves the
// main window to `adresse` (canonical), unless it is no longer the current server (the
// user left it meanwhile: nothing is shown, and that is no failure). Holds the lock of the
// granted origins throughout, so two openings never make two permissions for one origin.
// Any thread.
framework::Result<void> ouvrir_serveur(framework::App& app, const framework::Url& adresse);

// Asks the user to confirm leaving the server (or tells them it is imposed) and returns
// at once; on confirmation, forgets the server and shows the start page again.
void changer_de_serveur(framework::App& app);

// The start-up connection: checks `adresse`, then opens it or records the failure and
// asks the start page to redraw itself; does neither when the user left that server during
// the check. Runs on the runtime; detached.
void connexion_au_demarrage(framework::App app, framework::Url adresse);

}  // namespace solvane
