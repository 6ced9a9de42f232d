/*
 * Starts the program: materialises the built-in configuration, assembles the application around it
 * and runs the event loop. The steps depend on each other in that order, since the context is
 * moved into the builder that runs. A second launch and the menu events both end in
 * executer_action, while the set-up step opens the main window on the local start page.
 */
#include "demarrage.hpp"

#include <cstdlib>
#include <iostream>
#include <optional>

#include "actions.hpp"
#include "configuration.hpp"
#include "fenetres.hpp"
#include "framework/runtime.hpp"

namespace solvane {
namespace {

// The error text in demarrer spells out the same 8MiB and must follow a change here.
constexpr std::size_t kPileConfiguration = 8 * 1024 * 1024;

framework::Result<void> mettre_en_place(framework::App& app) {
  if (auto principale = construire_fenetre(app, kPrincipale, framework::WindowUrl::app("index.html")); !principale) {
    return principale.failure();
  }
  return framework::success();
}

}  // namespace

framework::AppBuilder assembler(framework::Context context) {
  framework::AppBuilder builder(std::move(context));
  builder
      .single_instance([](framework::App& app, std::vector<std::string>, std::string) { executer_action(app, "ouvrir"); })
      .window_state()
      .updater()
      .dialogs()
      .notifications()
      .opener()
      .on_menu_event([](framework::App& app, const std::string& id) { executer_action(app, id); })
      .setup(mettre_en_place);
  return builder;
}

void demarrer() {
  // The configuration is materialised on a thread with a large stack, as the decoders
  // may recurse; the main thread waits for it.
  std::optional<framework::Result<framework::Context>> configuration;
  auto lancement = framework::runtime::run_with_stack(kPileConfiguration,
                                                      [&] { configuration.emplace(materialiser_configuration()); });
  if (!lancement) {
    std::cerr << "unable to create thread with 8MiB stack: " << lancement.error() << std::endl;
    std::abort();
  }
  if (!configuration || !configuration->ok()) std::abort();

  // run comes back only with a failure, so what follows is the failure path alone.
  framework::Failure echec = assembler(std::move(configuration->value())).run();
  std::cerr << "Solvane n'a pas pu démarrer: " << echec.message << std::endl;
  std::abort();
}

}  // namespace solvane
