// The French menu bar, set once for the whole application right after `principale` exists.
#pragma once

#include "framework/app.hpp"
#include "framework/menu.hpp"

namespace solvane {

// The five submenus in order, the platform's items with their French labels and the
// application's items, whose ids are their actions' (`Action`). Pure.
framework::MenuBar description_du_menu();

// Builds the menu bar and installs it as the application's menu. Fails with the
// framework's error, which ends start-up. Main thread (the set-up step).
framework::Result<void> construire_menu(framework::App& app);

}  // namespace solvane
