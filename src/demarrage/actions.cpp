#include "demarrage/actions.hpp"

#include "demarrage/selection.hpp"
#include "fenetres/fenetres.hpp"
#include "framework/runtime.hpp"
#include "impression/impression.hpp"
#include "mise_a_jour/mise_a_jour.hpp"
#include "reglages/etat.hpp"

namespace solvane {

void executer_action(framework::App& app, const std::string& id) {
  if (id == "ouvrir") {
    // Brings the client back to the user whatever state it was left in: the windows hidden
    // with "Masquer Solvane" come back, and a main window that was closed while others
    // stayed open is built again, on the server when one is known. Each step's outcome is
    // ignored.
    for (const auto& fenetre : app.windows()) (void)fenetre.show();
    auto principale = app.window(kPrincipale);
    if (!principale) {
      auto serveur = app.state<Etat>().serveur_actuel();
      auto construite = construire_fenetre(app, kPrincipale,
                                           serveur ? framework::WindowUrl::external(*serveur)
                                                   : framework::WindowUrl::app("index.html"));
      if (construite) principale = *construite;
    }
    if (principale) {
      (void)principale->unminimize();
      (void)principale->show();
      (void)principale->set_focus();
    }
  } else if (id == "accueil") {
    // Always the main window, whichever window has the focus.
    auto serveur = app.state<Etat>().serveur_actuel();
    auto principale = app.window(kPrincipale);
    if (serveur && principale) (void)principale->navigate(serveur->href());
  } else if (id == "imprimer") {
    if (auto cible = fenetre_cible(app)) (void)cible->print();
  } else if (id == "actualiser") {
    if (auto cible = fenetre_cible(app)) (void)cible->reload();
  } else if (id == "mises-a-jour") {
    if (auto serveur = app.state<Etat>().serveur_actuel()) {
      framework::runtime::spawn([app, serveur = *serveur] { verifier_mises_a_jour(app, serveur, true); });
    }
  } else if (id == "changer-serveur") {
    changer_de_serveur(app);
  }
}

}  // namespace solvane
