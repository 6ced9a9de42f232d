#include "actions.hpp"

#include "etat.hpp"
#include "framework/runtime.hpp"
#include "fenetres.hpp"
#include "impression.hpp"
#include "mise_a_jour/mise_a_jour.hpp"
#include "selection.hpp"

namespace solvane {

void executer_action(framework::App& app, const std::string& id) {
  if (id == "ouvrir") {
    // Brings the main window back to the user; each step's outcome is ignored.
    if (auto principale = app.window(kPrincipale)) {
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
