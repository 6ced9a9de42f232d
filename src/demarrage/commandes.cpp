#include "demarrage/commandes.hpp"

#include <cstdlib>
#include <span>
#include <string_view>
#include <utility>

#include "fenetres/fenetres.hpp"
#include "fenetres/impression.hpp"
#include "fenetres/incidents.hpp"
#include "serveur/selection.hpp"

namespace solvane {
namespace {

using commandes::Commande;

// The handler of each command. The switch names every value of the table's enumeration and
// has no default: a command added to the table without a handler does not compile
// (-Werror=switch), and a handler cannot be registered under a name the table lacks.
framework::Command gestionnaire(Commande commande) {
  switch (commande) {
    case Commande::changer_de_serveur:
      return commande_changer_de_serveur;
    case Commande::enregistrer_serveur:
      return enregistrer_serveur;
    case Commande::imprimer:
      return imprimer;
    case Commande::infos:
      return infos;
    case Commande::reessayer:
      return reessayer;
    case Commande::reprendre:
      return reprendre;
  }
  std::abort();  // not a value of the enumeration
}

// The windows a page is granted in are the main window and the secondary windows' pattern.
constexpr bool fenetre_connue(std::string_view fenetre) {
  return fenetre == kPrincipale ||
         (fenetre.size() == kPrefixeSecondaire.size() + 1 && fenetre.starts_with(kPrefixeSecondaire) &&
          fenetre.back() == '*');
}

constexpr bool fenetres_connues(const commandes::Page& page) {
  for (std::string_view fenetre : page.fenetres) {
    if (!fenetre_connue(fenetre)) return false;
  }
  return true;
}
static_assert(fenetres_connues(commandes::kPageIncident) && fenetres_connues(commandes::kPageIncidentPrincipale) &&
                  fenetres_connues(commandes::kServeur),
              "config/commandes.json names a window the application does not build");

std::vector<std::string> textes(std::span<const std::string_view> vues) {
  return {vues.begin(), vues.end()};
}

}  // namespace

void enregistrer_commandes(framework::AppBuilder& builder) {
  for (const commandes::Description& commande : commandes::kCommandes) {
    if (commande.mode == commandes::Mode::synchrone) {
      builder.command(std::string(commande.nom), gestionnaire(commande.commande));
    } else {
      builder.async_command(std::string(commande.nom), gestionnaire(commande.commande));
    }
  }
}

framework::access::Capability capacite(const commandes::Page& page, std::string identifiant,
                                       std::vector<std::string> distantes) {
  return {std::move(identifiant), textes(page.fenetres), page.locale, textes(page.documents), std::move(distantes),
          textes(page.permissions)};
}

}  // namespace solvane
