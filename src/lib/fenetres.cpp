/*
 * Builds browsing windows with one fixed title, size and zoom setting, each given the script that
 * turns window.print into the command "imprimer".
 */
#include "fenetres.hpp"

namespace solvane {

// The bridge is looked up at each call; without it, window.print does nothing.
const char* const script_impression =
    "window.print = function () { if (window.__BRIDGE__) { window.__BRIDGE__.invoke(\"imprimer\"); } };";

framework::Result<framework::Window> construire_fenetre(framework::App& app, const std::string& label,
                                                        framework::WindowUrl adresse) {
  framework::WindowOptions options;
  options.label = label;
  options.url = std::move(adresse);
  options.title = "Solvane";
  options.inner_size = {1280, 820};
  options.min_inner_size = framework::Size{900, 600};
  options.zoom_hotkeys = true;
  options.main_frame_scripts = {script_impression};
  return app.build_window(std::move(options));
}

}  // namespace solvane
