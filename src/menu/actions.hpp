// The application's actions: the menu's items, and the reopening a second launch asks for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/app.hpp"

namespace solvane {

enum class Action {
  ouvrir,              // a second launch: the client comes back to the user
  accueil,             // the main window goes back to the server
  imprimer,            // prints the window the menu acts on
  actualiser,          // reloads it
  mises_a_jour,        // an update check the user asked for
  changer_de_serveur,  // leaves the server after a confirmation
  diagnostic,          // the support report of this instance, in its window
};

// The id text of `action`, the menu item's id that the framework hands back when the item
// is chosen. Pure.
std::string_view identifiant(Action action);

// The action whose id is `id`, byte for byte; nothing for any other text. Pure.
std::optional<Action> action_nommee(std::string_view id);

// Runs `action`; every failure is silent. Any thread; never blocks on the user.
void executer_action(framework::App& app, Action action);

// The menu-event entry point: runs the action whose id is `id`; an unknown id is ignored.
void executer_action(framework::App& app, const std::string& id);

}  // namespace solvane
