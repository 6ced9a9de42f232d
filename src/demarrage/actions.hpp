// The menu action dispatcher, also reached by a second launch with "ouvrir".
#pragma once

#include <string>

#include "framework/app.hpp"

namespace solvane {

// Runs the action named `id`; an unknown id is ignored and every failure is silent.
// Any thread; never blocks on the user.
void executer_action(framework::App& app, const std::string& id);

}  // namespace solvane
