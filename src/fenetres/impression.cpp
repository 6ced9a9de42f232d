/*
 * Prints the window whose page asked for it, and picks the window that a menu action applies to.
 */
#include "fenetres/impression.hpp"

#include "fenetres/fenetres.hpp"

namespace solvane {

framework::Result<framework::json::Value> imprimer(framework::App&, const framework::Invocation& appel) {
  if (auto impression = appel.window.print(); !impression) return impression.failure();
  return framework::json::Value(nullptr);
}

std::optional<framework::Window> fenetre_cible(const framework::App& app) {
  for (framework::Window& fenetre : app.windows()) {
    if (auto active = fenetre.is_focused(); active && *active) return fenetre;
  }
  // Reached when no window has the focus, as when another application is in front.
  return app.window(kPrincipale);
}

}  // namespace solvane
