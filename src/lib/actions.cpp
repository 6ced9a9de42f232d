#include "actions.hpp"

#include "fenetres.hpp"

namespace solvane {

void executer_action(framework::App& app, const std::string& id) {
  if (id == "ouvrir") {
    // Brings the main window back to the user; each step's outcome is ignored.
    if (auto principale = app.window(kPrincipale)) {
      (void)principale->unminimize();
      (void)principale->show();
      (void)principale->set_focus();
    }
  }
}

}  // namespace solvane
