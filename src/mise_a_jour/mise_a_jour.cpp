#include "mise_a_jour.hpp"

#include <optional>
#include <string>

#include "framework/runtime.hpp"
#include "lib/dialogues.hpp"
#include "lib/etat.hpp"

namespace solvane {
namespace {

using framework::MessageKind;
namespace updater = framework::updater;

constexpr const char* kImpossible = "Mise à jour impossible";

// The bundle this program runs from, when it runs from one.
framework::Result<std::filesystem::path> paquet_installe(const framework::App& app) {
  auto executable = app.executable();
  if (!executable) return updater::bundle_of({});  // an unknown location is in no bundle either
  return updater::bundle_of(*executable);
}

framework::Result<void> installer(framework::App& app, const updater::Updater& service,
                                  const updater::Update& mise_a_jour, const ReglagesMiseAJour& reglages) {
  auto paquet = paquet_installe(app);
  if (!paquet) return paquet.failure();
  const auto disposition = disposition_paquet(app.executable()->filename().string(), app.context().identifier);
  // Refused before the download when the folder is not the program's own.
  if (auto propre = updater::check_installed_bundle(*paquet, disposition); !propre) return propre;
  auto archive = service.download(mise_a_jour);
  if (!archive) return archive.failure();
  updater::InstallOptions installation = reglages.installation;
  if (installation.helper.empty()) installation.helper = kAideInstallation;
  return updater::install(*archive, mise_a_jour, *paquet, disposition, installation);
}

// The updater asking the server at `serveur` for this platform's newer build.
framework::Result<updater::Updater> service_pour(const framework::App& app, const framework::Url& serveur,
                                                 updater::UpdaterOptions options) {
  auto adresse = framework::Url::parse(serveur.href() + kModeleMiseAJour);
  if (!adresse) return adresse.failure();
  return app.updater({*adresse}, std::move(options));
}

bool proposer(framework::App& app, const updater::Update& mise_a_jour) {
  return app
      .message("La version " + mise_a_jour.version + " de Solvane est disponible (vous avez la version " +
               mise_a_jour.current_version + ").\n\nL'application redémarrera après l'installation.")
      .title("Mise à jour disponible")
      .kind(MessageKind::info)
      .buttons(framework::MessageButtons::ok_cancel_custom("Installer maintenant", "Plus tard"))
      .show_and_wait();
}

}  // namespace

void verifier_mises_a_jour(framework::App app, framework::Url serveur, bool manuel) {
  const ReglagesMiseAJour& reglages = app.state<ReglagesMiseAJour>();
  auto service = service_pour(app, serveur, reglages.options);
  auto offre = service ? service->check() : framework::Result<std::optional<updater::Update>>(service.failure());
  if (!offre) {
    if (manuel) {
      afficher_message(app, kImpossible, "Le serveur n'a pas pu être interrogé : " + offre.error(),
                       MessageKind::warning);
    }
    return;
  }
  if (!*offre) {
    if (manuel) {
      afficher_message(app, "Aucune mise à jour",
                       "Vous avez la dernière version (" + app.context().package.version + ").", MessageKind::info);
    }
    return;
  }
  if (!proposer(app, **offre)) return;
  if (auto installation = installer(app, *service, **offre, reglages); !installation) {
    afficher_message(app, kImpossible, "L'installation a échoué : " + installation.error(), MessageKind::warning);
    return;
  }
  app.restart();
}

void lancer_verifications_automatiques(framework::App& app) {
  Etat& etat = app.state<Etat>();
  if (!etat.mises_a_jour()) return;
  if (etat.verification_lancee.exchange(true)) return;  // already running
  framework::runtime::spawn([app]() mutable {
    for (;;) {
      // The address is read at every pass: leaving or changing the server counts from the next one.
      if (auto serveur = app.state<Etat>().serveur_actuel()) verifier_mises_a_jour(app, *serveur, false);
      app.state<ReglagesMiseAJour>().attendre(kIntervalleVerifications);
    }
  });
}

}  // namespace solvane
