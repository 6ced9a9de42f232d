/*
 * Takes the program from its embedded configuration to the running event loop. The configuration
 * is built first, then either the support report is printed and the process exits, or the
 * application is assembled and run. The settings are read while origins are negotiated and stored
 * as shared state, which the set-up step later relies on to find the server. Set-up registers the
 * remaining shared state before it builds the main window and the menu.
 */
#include "demarrage/demarrage.hpp"

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

#include "demarrage/commandes.hpp"
#include "demarrage/configuration.hpp"
#include "diagnostic/journal.hpp"
#include "diagnostic/recueil.hpp"
#include "etat/etat.hpp"
#include "fenetres/fenetres.hpp"
#include "fenetres/impression.hpp"
#include "fenetres/incidents.hpp"
#include "framework/runtime.hpp"
#include "menu/actions.hpp"
#include "menu/menu.hpp"
#include "serveur/selection.hpp"

namespace solvane {
namespace {

// 8 MiB, or 8,388,608 bytes. The error text in `demarrer` repeats the size, so change both
// together.
constexpr std::size_t kPileConfiguration = 8 * 1024 * 1024;

// The settings files are read once, before anything starts: the pages' network process
// takes the origins trusted with the session's ticket from its environment as it starts.
std::vector<framework::Origin> lire_les_reglages(framework::App& app, const OptionsDemarrage& options) {
  const auto poste =
      lire_reglages_du_poste(options.reglages_du_poste.value_or(app.system_config_dir() / kNomReglagesDuPoste));
  // The personal choice is passed as a function, so its file is read only if `valeurs_initiales`
  // calls it.
  auto etat = std::make_shared<Etat>(valeurs_initiales(poste, [&] { return lire_choix_personnel(app.config_dir()); }));
  // Must be managed here: the set-up step and the menu actions look `Etat` up in the app.
  app.manage(etat);
  return etat->authentification_integree();
}

framework::Result<void> mettre_en_place(framework::App& app, const OptionsDemarrage& options) {
  app.manage(std::make_shared<ReglagesVerification>(ReglagesVerification{options.verification}));
  auto mise_a_jour = std::make_shared<ReglagesMiseAJour>(options.mise_a_jour);
  // Filled in only when the caller gave no wait of its own, which lets a test replace real
  // sleeping.
  if (!mise_a_jour->attendre) mise_a_jour->attendre = [](std::chrono::seconds duree) { framework::runtime::sleep(duree); };
  // A value in the options wins over the one built in. After this block the optional is always
  // set, which the dereference below depends on.
  if (!mise_a_jour->gestionnaire_de_paquets) {
    auto gere = gere_par_un_gestionnaire_de_paquets();
    if (!gere) return gere.failure();
    mise_a_jour->gestionnaire_de_paquets = *gere;
  }
  // Must come before the next statement, which moves `mise_a_jour` away and leaves the pointer
  // null.
  app.manage(std::make_shared<EntreesDiagnostic>(EntreesDiagnostic{
      &app.context(), options.reglages_du_poste, options.verification, *mise_a_jour->gestionnaire_de_paquets, {}}));
  app.manage(std::move(mise_a_jour));
  app.manage(std::make_shared<Incidents>());
  app.manage(std::make_shared<JournalDeSession>());
  if (auto reprise = autoriser_la_reprise(app); !reprise) return reprise.failure();

  // The window comes after the shared state, so that state is already there when its page starts.
  // It opens on the start page, even when a server is known.
  if (auto principale = construire_fenetre(app, kPrincipale, kPageAccueil); !principale) {
    return principale.failure();
  }
  if (auto menu = construire_menu(app); !menu) return menu.failure();
  // The connection runs as a separate task so that set-up can return. The task holds its own copy
  // of the app handle and owns the address.
  if (auto serveur = app.state<Etat>().serveur_actuel()) {
    framework::runtime::spawn([app, adresse = std::move(*serveur)] { connexion_au_demarrage(app, adresse); });
  }
  return framework::success();
}

}  // namespace

framework::AppBuilder assembler(framework::Context context, OptionsDemarrage options) {
  framework::AppBuilder builder(std::move(context));
  // A second launch only triggers the "ouvrir" action in the running instance; its arguments and
  // folder are ignored.
  builder
      .single_instance(
          [](framework::App& app, std::vector<std::string>, std::string) { executer_action(app, Action::ouvrir); })
      .window_state()
      .updater()
      .dialogs()
      .notifications()
      .opener();
  enregistrer_commandes(builder);
  // This lambda copies `options` and the set-up one moves it. Chained calls are evaluated left to
  // right, so the copy must stay ahead of the move.
  builder.negotiate_origins([options](framework::App& app) { return lire_les_reglages(app, options); })
      .on_network_restored(reseau_retabli)
      .on_menu_event([](framework::App& app, const std::string& id) { executer_action(app, id); })
      .setup([options = std::move(options)](framework::App& app) { return mettre_en_place(app, options); });
  return builder;
}

void demarrer(int argc, char** argv, const OptionsDemarrage& options) {
  // The configuration is materialised on a thread with a large stack, which the main
  // thread waits for.
  std::optional<framework::Result<framework::Context>> configuration;
  // The lambda writes to a local by reference, which is valid because the call returns only once
  // the thread has finished. A failure here means the thread could not be created; a configuration
  // failure is held in `configuration`.
  auto lancement = framework::runtime::run_with_stack(kPileConfiguration,
                                                      [&] { configuration.emplace(materialiser_configuration()); });
  if (!lancement) {
    std::cerr << "unable to create thread with 8MiB stack: " << lancement.error() << std::endl;
    std::abort();
  }
  if (!configuration || !configuration->ok()) std::abort();

  // A report for the IT department, printed before any window or instance exists, so that
  // it runs beside a running client and on a machine without a display.
  if (argc >= 2 && std::string_view(argv[1]) == kOptionDiagnostic) {
    auto gere = gere_par_un_gestionnaire_de_paquets();
    if (!gere) std::abort();
    // The context pointer is null because no app exists yet, so the configuration is passed
    // separately. A package-manager choice in the options again wins over the built-in one.
    EntreesDiagnostic entrees{nullptr, options.reglages_du_poste, options.verification,
                              options.mise_a_jour.gestionnaire_de_paquets.value_or(*gere), {}};
    std::exit(diagnostic_en_ligne_de_commande(configuration->value(), entrees));
  }

  // `run` returns only to report a failure, so reaching the next line means the client did not
  // start.
  framework::Failure echec = assembler(std::move(configuration->value()), options).run(argc, argv);
  std::cerr << "Solvane n'a pas pu démarrer: " << echec.message << std::endl;
  std::abort();
}

}  // namespace solvane
