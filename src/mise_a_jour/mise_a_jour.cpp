#include "mise_a_jour.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "diagnostic/journal.hpp"
#include "etat/etat.hpp"
#include "fenetres/dialogues.hpp"
#include "fenetres/fenetres.hpp"
#include "framework/progress.hpp"
#include "framework/runtime.hpp"
#include "telechargements/tailles.hpp"

namespace solvane {
namespace {

using framework::MessageKind;
namespace updater = framework::updater;

constexpr const char* kImpossible = "Mise à jour impossible";
constexpr const char* kDisponible = "Mise à jour disponible";

// The progress window's line while the archive arrives: at most a few updates a second,
// however small the pieces the server sends.
class SuiviTelechargement {
 public:
  SuiviTelechargement(const framework::ProgressWindow& fenetre, std::string version)
      : fenetre_(fenetre), texte_("Téléchargement de la version " + std::move(version) + "…") {}

  void commencer() const { fenetre_.show({texte_, "", std::nullopt, true}); }

  // False once the user has chosen to stop.
  bool operator()(std::uint64_t recus, std::optional<std::uint64_t> total) {
    if (fenetre_.cancelled()) return false;
    const auto maintenant = std::chrono::steady_clock::now();
    const bool fini = total && recus >= *total;
    if (maintenant - dernier_ < std::chrono::milliseconds(100) && !fini) return true;
    dernier_ = maintenant;
    std::optional<double> part;
    if (total) part = static_cast<double>(recus) / static_cast<double>(*total);
    fenetre_.show({texte_, avancement(recus, total), part, true});
    return true;
  }

 private:
  const framework::ProgressWindow& fenetre_;
  std::string texte_;
  std::chrono::steady_clock::time_point dernier_{};
};

}  // namespace

framework::Result<std::filesystem::path> paquet_remplacable(const framework::Result<std::filesystem::path>& executable,
                                                            const std::string& identifiant) {
  // An unknown location is in no bundle either.
  auto paquet = updater::bundle_of(executable ? *executable : std::filesystem::path());
  if (!paquet) return paquet.failure();
  const auto disposition = disposition_paquet(executable->filename().string(), identifiant);
  if (auto propre = updater::check_installed_bundle(*paquet, disposition); !propre) return propre.failure();
  return paquet;
}

namespace {

framework::Result<void> installer(framework::App& app, const updater::Updater& service,
                                  const updater::Update& mise_a_jour, const ReglagesMiseAJour& reglages,
                                  const framework::ProgressWindow& fenetre) {
  // Checked again before the download: the folder may have changed since the offer.
  auto paquet = paquet_remplacable(app.executable(), app.context().identifier);
  if (!paquet) return paquet.failure();
  SuiviTelechargement suivi(fenetre, mise_a_jour.version);
  suivi.commencer();
  auto archive = service.download(mise_a_jour, std::ref(suivi));
  if (!archive) return archive.failure();
  // Chosen as the last bytes came: nothing has been touched yet.
  if (fenetre.cancelled()) return framework::fail(std::string(updater::kDownloadStopped), framework::FailureKind::stopped);
  fenetre.show({"Installation…", "", std::nullopt, false});
  updater::InstallOptions installation = reglages.installation;
  if (installation.helper.empty()) installation.helper = app.bundle_helper(kNomAideInstallation);
  const auto disposition = disposition_paquet(app.executable()->filename().string(), app.context().identifier);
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
      .title(kDisponible)
      .kind(MessageKind::info)
      .buttons(framework::MessageButtons::ok_cancel_custom("Installer maintenant", "Plus tard"))
      .show_and_wait();
}

// The package manager replaces the program's files, never the program itself: the user is
// only told that the version will come that way.
void annoncer(framework::App& app, const updater::Update& mise_a_jour) {
  afficher_message(app, kDisponible,
                   "La version " + mise_a_jour.version +
                       " de Solvane est disponible. Elle sera installée par le gestionnaire de paquets de votre "
                       "ordinateur.",
                   MessageKind::info);
}

// A copy in a folder that is not a bundle of its own cannot replace itself: the user is told
// that the new version is there and must come the way this one came.
void annoncer_sans_installation(framework::App& app, const updater::Update& mise_a_jour) {
  afficher_message(app, kDisponible,
                   "La version " + mise_a_jour.version +
                       " de Solvane est disponible. Cette copie de Solvane ne peut pas se mettre à jour elle-même : "
                       "installez la nouvelle version de la façon dont celle-ci a été installée.",
                   MessageKind::info);
}

// Told once per version by the automatic checks of this run (`deja_annoncees`), every time
// from the menu (none).
bool deja_annoncee(std::set<std::string>* deja_annoncees, const std::string& version) {
  return deja_annoncees && !deja_annoncees->insert(version).second;
}

// The run's one installation, from the offer to the restart: taken before the offer is
// shown, so that a second check meanwhile shows nothing and never downloads.
class TourInstallation {
 public:
  explicit TourInstallation(std::atomic<bool>& en_cours) : en_cours_(en_cours), pris_(!en_cours.exchange(true)) {}
  TourInstallation(const TourInstallation&) = delete;
  TourInstallation& operator=(const TourInstallation&) = delete;
  ~TourInstallation() {
    if (pris_) en_cours_.store(false);
  }
  bool pris() const { return pris_; }

 private:
  std::atomic<bool>& en_cours_;
  const bool pris_;
};

void noter(framework::App& app, bool manuel, std::string resultat) {
  app.state<JournalDeSession>().noter_mise_a_jour({std::chrono::system_clock::now(), manuel, std::move(resultat)});
}

// One check. `deja_annoncees`: the versions the automatic checks of this run have told,
// for a program the package manager installs; none for a check from the menu.
void verifier(framework::App app, const framework::Url& serveur, bool manuel, std::set<std::string>* deja_annoncees) {
  const ReglagesMiseAJour& reglages = app.state<ReglagesMiseAJour>();
  auto service = service_pour(app, serveur, reglages.options);
  auto offre = service ? service->check() : framework::Result<std::optional<updater::Update>>(service.failure());
  noter(app, manuel,
        !offre    ? "le serveur n'a pas pu être interrogé : " + offre.error()
        : !*offre ? "aucune mise à jour, version " + app.context().package.version + " à jour"
                  : "version " + (*offre)->version + " disponible");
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
  if (reglages.gestionnaire_de_paquets.value_or(false)) {
    if (!deja_annoncee(deja_annoncees, (*offre)->version)) annoncer(app, **offre);
    return;
  }
  if (!paquet_remplacable(app.executable(), app.context().identifier)) {
    if (!deja_annoncee(deja_annoncees, (*offre)->version)) annoncer_sans_installation(app, **offre);
    return;
  }
  const TourInstallation tour(app.state<Etat>().installation_en_cours);
  if (!tour.pris()) return;
  if (!proposer(app, **offre)) return;
  const framework::ProgressWindow fenetre = app.progress({"Mise à jour de Solvane", kPrincipale, "Annuler"});
  if (auto installation = installer(app, *service, **offre, reglages, fenetre); !installation) {
    fenetre.close();
    // Stopped by the user: the archive in memory is dropped and nothing else was touched.
    if (fenetre.cancelled() && installation.kind() == framework::FailureKind::stopped) return;
    afficher_message(app, kImpossible, "L'installation a échoué : " + installation.error(), MessageKind::warning);
    return;
  }
  app.restart();
}

}  // namespace

void verifier_mises_a_jour(framework::App app, framework::Url serveur, bool manuel) {
  verifier(std::move(app), serveur, manuel, nullptr);
}

void lancer_verifications_automatiques(framework::App& app) {
  Etat& etat = app.state<Etat>();
  if (!etat.mises_a_jour()) return;
  if (etat.verification_lancee.exchange(true)) return;  // already running
  framework::runtime::spawn([app]() mutable {
    std::set<std::string> annoncees;
    for (;;) {
      // The address is read at every pass: leaving or changing the server counts from the next one.
      if (auto serveur = app.state<Etat>().serveur_actuel()) verifier(app, *serveur, false, &annoncees);
      app.state<ReglagesMiseAJour>().attendre(kIntervalleVerifications);
    }
  });
}

}  // namespace solvane
