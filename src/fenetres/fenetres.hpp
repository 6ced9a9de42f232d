// The one builder of browsing windows, so that every window has the same size, print
// behaviour and navigation policy.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/app.hpp"

namespace solvane {

inline constexpr const char* kPrincipale = "principale";

// The start page, local content of the client.
inline const framework::WindowUrl kPageAccueil = framework::WindowUrl::app("index.html");

// The secondary windows, which a page of the server asks for: "fenetre-1", "fenetre-2"…
inline constexpr std::string_view kPrefixeSecondaire = "fenetre-";
// The label of the secondary window numbered `numero`. Pure.
std::string label_secondaire(std::uint64_t numero);

// Replaces window.print in the main frame by the command "imprimer", when the bridge is there.
extern const std::string script_impression;

// Builds a window labelled `label` on `adresse` (the local start page or an external
// URL), shown as built. Returns the framework's error unchanged.
framework::Result<framework::Window> construire_fenetre(framework::App& app, const std::string& label,
                                                        framework::WindowUrl adresse);

}  // namespace solvane
