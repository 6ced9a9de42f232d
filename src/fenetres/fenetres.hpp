// The one builder of browsing windows, so that every window has the same size, print
// behaviour and navigation policy.
#pragma once

#include <string>

#include "framework/app.hpp"

namespace solvane {

inline constexpr const char* kPrincipale = "principale";

// Replaces window.print in the main frame by the command "imprimer", when the bridge is there.
extern const char* const script_impression;

// Builds a window labelled `label` on `adresse` (the local start page or an external
// URL), shown as built. Returns the framework's error unchanged.
framework::Result<framework::Window> construire_fenetre(framework::App& app, const std::string& label,
                                                        framework::WindowUrl adresse);

}  // namespace solvane
