/*
 * Describes the French menu bar as data and hands it to the framework. The application's own items
 * are built through one helper that takes their id from the action table, so the id of a chosen
 * item can be mapped back to its action by executer_action. The platform's items name a
 * PlatformItem instead and have no id of ours. The description needs no App; only installing it
 * does.
 */
#include "menu/menu.hpp"

#include <optional>
#include <string>
#include <utility>

#include "menu/actions.hpp"

namespace solvane {
namespace {

using framework::MenuItem;
using framework::PlatformItem;

// An item of the application's, whose id is its action's.
MenuItem article(Action action, std::string libelle, std::optional<std::string> raccourci = {}) {
  // The id comes from identifiant and is never typed here, so action_nommee finds the same action
  // again: Action::imprimer gives "imprimer", and that text gives Action::imprimer.
  return MenuItem::custom(std::string(identifiant(action)), std::move(libelle), std::move(raccourci));
}

}  // namespace

framework::MenuBar description_du_menu() {
  // Order here is the order passed to the framework. An article without a third argument passes an
  // empty shortcut. Action::ouvrir is the one action with no item.
  return {{
      {"Solvane",
       {
           MenuItem::platform(PlatformItem::about, "À propos de Solvane"),
           article(Action::mises_a_jour, "Rechercher les mises à jour…"),
           article(Action::diagnostic, "Informations de diagnostic…"),
           MenuItem::separator(),
           article(Action::changer_de_serveur, "Changer de serveur…"),
           MenuItem::separator(),
           MenuItem::platform(PlatformItem::hide, "Masquer Solvane"),
           MenuItem::platform(PlatformItem::hide_others, "Masquer les autres"),
           MenuItem::platform(PlatformItem::show_all, "Tout afficher"),
           MenuItem::separator(),
           MenuItem::platform(PlatformItem::quit, "Quitter Solvane"),
       }},
      {"Fichier",
       {
           article(Action::imprimer, "Imprimer…", "CmdOrCtrl+P"),
           MenuItem::separator(),
           MenuItem::platform(PlatformItem::close_window, "Fermer la fenêtre"),
       }},
      {"Édition",
       {
           MenuItem::platform(PlatformItem::undo, "Annuler"),
           MenuItem::platform(PlatformItem::redo, "Rétablir"),
           MenuItem::separator(),
           MenuItem::platform(PlatformItem::cut, "Couper"),
           MenuItem::platform(PlatformItem::copy, "Copier"),
           MenuItem::platform(PlatformItem::paste, "Coller"),
           MenuItem::platform(PlatformItem::select_all, "Tout sélectionner"),
           MenuItem::separator(),
           MenuItem::platform(PlatformItem::find, "Rechercher…"),
       }},
      {"Affichage",
       {
           article(Action::accueil, "Accueil", "CmdOrCtrl+Shift+H"),
           article(Action::actualiser, "Actualiser", "CmdOrCtrl+R"),
           MenuItem::separator(),
           MenuItem::platform(PlatformItem::fullscreen, "Plein écran"),
       }},
      {"Fenêtre",
       {
           MenuItem::platform(PlatformItem::minimize, "Placer dans le Dock"),
           MenuItem::platform(PlatformItem::maximize, "Agrandir"),
       }},
  }};
}

// The result of set_menu is returned unchanged, so a failure reaches the caller with the
// framework's own error.
framework::Result<void> construire_menu(framework::App& app) { return app.set_menu(description_du_menu()); }

}  // namespace solvane
