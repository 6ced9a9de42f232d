#include "menu/actions.hpp"

#include <array>
#include <cstddef>

#include "diagnostic/recueil.hpp"
#include "etat/etat.hpp"
#include "fenetres/fenetres.hpp"
#include "fenetres/impression.hpp"
#include "framework/runtime.hpp"
#include "mise_a_jour/mise_a_jour.hpp"
#include "serveur/selection.hpp"

namespace solvane {
namespace {

// The one table of ids, in the order of the enumeration.
constexpr std::array<std::string_view, 7> kIdentifiants = {
    "ouvrir", "accueil", "imprimer", "actualiser", "mises-a-jour", "changer-serveur", "diagnostic",
};
static_assert(kIdentifiants.size() == static_cast<std::size_t>(Action::diagnostic) + 1,
              "one id for each action");

void ouvrir(framework::App& app) {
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
                                                 : kPageAccueil);
    if (construite) principale = *construite;
  }
  if (principale) {
    (void)principale->unminimize();
    (void)principale->show();
    (void)principale->set_focus();
  }
}

}  // namespace

std::string_view identifiant(Action action) { return kIdentifiants[static_cast<std::size_t>(action)]; }

std::optional<Action> action_nommee(std::string_view id) {
  for (std::size_t i = 0; i < kIdentifiants.size(); ++i) {
    if (kIdentifiants[i] == id) return static_cast<Action>(i);
  }
  return std::nullopt;
}

void executer_action(framework::App& app, Action action) {
  switch (action) {
    case Action::ouvrir:
      ouvrir(app);
      return;
    case Action::accueil: {
      // Always the main window, whichever window has the focus.
      auto serveur = app.state<Etat>().serveur_actuel();
      auto principale = app.window(kPrincipale);
      if (serveur && principale) (void)principale->navigate(serveur->href());
      return;
    }
    case Action::imprimer:
      if (auto cible = fenetre_cible(app)) (void)cible->print();
      return;
    case Action::actualiser:
      if (auto cible = fenetre_cible(app)) (void)cible->reload();
      return;
    case Action::mises_a_jour:
      if (auto serveur = app.state<Etat>().serveur_actuel()) {
        framework::runtime::spawn([app, serveur = *serveur] { verifier_mises_a_jour(app, serveur, true); });
      }
      return;
    case Action::changer_de_serveur:
      changer_de_serveur(app);
      return;
    case Action::diagnostic:
      afficher_diagnostic(app);
      return;
  }
}

void executer_action(framework::App& app, const std::string& id) {
  if (auto action = action_nommee(id)) executer_action(app, *action);
}

}  // namespace solvane
