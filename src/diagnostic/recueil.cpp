/*
 * Gathers the facts of the support report and hands them to the formatter. recueillir fills one
 * FaitsDiagnostic step by step, and the order counts: the platform gives the paths, the two
 * settings files give the server, and the server gives the network checks, which are skipped when
 * there is none. The running client calls it from a background task and adds what the session has
 * seen; the command line calls it directly, prints the text and returns a status.
 */
#include "diagnostic/recueil.hpp"

#include <iostream>
#include <system_error>
#include <utility>

#include "etat/etat.hpp"
#include "fenetres/fenetres.hpp"
#include "framework/diagnostics.hpp"
#include "framework/runtime.hpp"
#include "framework/updater/install.hpp"
#include "framework/updater/platform.hpp"
#include "mise_a_jour/mise_a_jour.hpp"
#include "mise_a_jour/paquet.hpp"
#include "serveur/adresse.hpp"

namespace solvane {
namespace {

namespace updater = framework::updater;

constexpr char kTitre[] = "Informations de diagnostic";
constexpr char kCopier[] = "Copier";

// Put together from what was fixed at build time: target, architecture, then the build type and
// the compiler when their macros exist.
std::string construction() {
  const updater::Platform plateforme = updater::build_platform();
  std::string texte = plateforme.target + "-" + plateforme.arch;
#ifdef SOLVANE_TYPE_CONSTRUCTION
  // The macro must be a string literal, since it is joined to ", " by the compiler; an empty one
  // adds nothing.
  if (*SOLVANE_TYPE_CONSTRUCTION) texte += ", " SOLVANE_TYPE_CONSTRUCTION;
#endif
#if defined(__clang__)
  // Clang is tested first because it defines __GNUC__ as well, and would otherwise be reported as
  // GCC.
  texte += ", clang " __clang_version__;
#elif defined(__GNUC__)
  texte += ", GCC " __VERSION__;
#endif
  return texte;
}

// Each early return leaves the default, dossier_quelconque, with the reason in
// detail_installation, except for the package manager, which is settled before any bundle is
// looked for. emplacement starts as the executable's folder and is replaced by the bundle's path
// once one is found.
void installation(FaitsDiagnostic& faits, const EntreesDiagnostic& entrees,
                  const framework::diagnostics::Platform& plateforme) {
  if (plateforme.executable) faits.emplacement = plateforme.executable->parent_path().string();
  if (entrees.gestionnaire_de_paquets) {
    faits.installation = Installation::gestionnaire_de_paquets;
    return;
  }
  if (!plateforme.executable) {
    faits.detail_installation = plateforme.executable.error();
    return;
  }
  auto paquet = paquet_remplacable(plateforme.executable, entrees.contexte->identifier);
  if (!paquet) {
    faits.detail_installation = paquet.error();
    return;
  }
  faits.emplacement = paquet->string();
  faits.installation = Installation::paquet_propre;
  auto droits = updater::needs_administrator(*paquet);
  // True only when the question was answered with yes; a failed query leaves it false.
  faits.droits_administrateur = droits && *droits;
}

// The personal file as start-up reads it; unread when the workstation imposes the server.
void personnel(FaitsDiagnostic& faits, const framework::diagnostics::Platform& plateforme) {
  if (plateforme.config_dir) {
    faits.chemin_personnel = (*plateforme.config_dir / kNomChoixPersonnel).string();
  } else {
    faits.chemin_personnel = plateforme.config_dir.failure();
  }
  std::error_code erreur;
  // symlink_status does not follow links, so a link whose target is gone counts as present and
  // goes on to the read below instead of being called absent. With the error code it does not
  // throw.
  if (!plateforme.config_dir ||
      !std::filesystem::exists(std::filesystem::symlink_status(*plateforme.config_dir / kNomChoixPersonnel, erreur))) {
    faits.personnel = FaitsDiagnostic::Personnel::absent;
  } else if (auto lu = lire_choix_personnel(plateforme.config_dir)) {
    faits.personnel = FaitsDiagnostic::Personnel::lu;
    faits.serveur_personnel = lu->serveur;
  } else {
    faits.personnel = FaitsDiagnostic::Personnel::ignore;
  }
}

// None both for a missing address and for a refused one; the caller only needs something to
// compare.
std::optional<framework::Url> normalisee(const std::optional<std::string>& ecrite) {
  if (!ecrite) return std::nullopt;
  auto adresse = normaliser_adresse(*ecrite);
  if (!adresse) return std::nullopt;
  return std::move(*adresse);
}

// Must run after personnel: it uses the server read there and may correct the file's state to
// non_lu.
void serveur(FaitsDiagnostic& faits, const EntreesDiagnostic& entrees) {
  const std::optional<ReglagesDuPoste>& poste = faits.poste.reglages;
  bool personnel_lu = false;
  // The personal choice is passed as a function, and whether it gets called tells whether the
  // personal file counts. If it is not called, the state already found is replaced below by
  // non_lu.
  const ValeursInitiales depart = valeurs_initiales(poste, [&]() -> std::optional<ChoixPersonnel> {
    personnel_lu = true;
    if (!faits.serveur_personnel) return std::nullopt;
    return ChoixPersonnel{faits.serveur_personnel};
  });
  if (!personnel_lu) faits.personnel = FaitsDiagnostic::Personnel::non_lu;
  faits.mises_a_jour = depart.mises_a_jour;
  // The outer optional says whether a running instance supplied its server. One that has none at
  // present gives an empty inner value, and that must stand rather than fall back to the start-up
  // server.
  std::optional<framework::Url> adresse = entrees.serveur_actuel ? *entrees.serveur_actuel : depart.serveur;
  if (!adresse) return;
  faits.serveur = adresse->href();
  // Both files are compared in normalised form, because the same server can be written in several
  // ways while faits.serveur is canonical.
  const auto de_poste = poste ? normalisee(poste->serveur) : std::nullopt;
  const auto de_personnel = personnel_lu ? normalisee(faits.serveur_personnel) : std::nullopt;
  // The first match wins. When both files name the same server and it is not locked, the personal
  // choice is reported, not the workstation's proposal.
  if (depart.verrouille) {
    faits.provenance = Provenance::poste_impose;
  } else if (de_personnel && de_personnel->href() == faits.serveur) {
    faits.provenance = Provenance::personnel;
  } else if (de_poste && de_poste->href() == faits.serveur) {
    faits.provenance = Provenance::poste_propose;
  } else {
    faits.provenance = Provenance::personnel;  // chosen in this run, not saved yet
  }
}

// Needs faits.serveur to be set. If it does not parse, the verification stays empty and the
// summary says the server was not checked.
void serveur_et_reseau(FaitsDiagnostic& faits, const EntreesDiagnostic& entrees) {
  auto adresse = framework::Url::parse(*faits.serveur);
  if (!adresse) return;
  faits.proxies = framework::diagnostics::proxies_for(adresse->href());

  // A steady clock, so that a change of the system time during the check cannot distort the
  // duration.
  const auto debut = std::chrono::steady_clock::now();
  auto echec = verifier_serveur_en_detail(*adresse, entrees.verification);
  faits.verification = FaitsDiagnostic::Verification{
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - debut),
      std::move(echec)};

  // For plain http the certificate stays without a value, which the report words as not
  // applicable.
  if (adresse->scheme() != "https") return;
  framework::http::ClientOptions options;
  // The look at the certificate is a request apart from the check, with the same time limit and
  // the same additional authority.
  options.overall_timeout = entrees.verification.delai;
  options.extra_ca_file = entrees.verification.autorite_supplementaire;
  auto client = framework::http::Client::create(std::move(options));
  if (!client) {
    faits.certificat = client.failure();
    return;
  }
  faits.certificat = client->peer_certificate(adresse->href());
}

}  // namespace

// entrees.contexte must not be null: it is dereferenced here and in installation. Blocks while the
// server is checked.
FaitsDiagnostic recueillir(const EntreesDiagnostic& entrees) {
  FaitsDiagnostic faits;
  faits.quand = std::chrono::system_clock::now();
  faits.version = entrees.contexte->package.version;
  faits.construction = construction();
  faits.plateforme = framework::diagnostics::platform(*entrees.contexte, kNomAideInstallation);
  // A reference into `faits`, which the helpers modify at the same time, so none of them may
  // replace faits.plateforme.
  const auto& plateforme = faits.plateforme;
  installation(faits, entrees, plateforme);

  const std::filesystem::path chemin_poste =
      entrees.chemin_poste.value_or(plateforme.system_config_dir / kNomReglagesDuPoste);
  faits.chemin_poste = chemin_poste.string();
  faits.poste = lire_reglages_du_poste_en_detail(chemin_poste);
  personnel(faits, plateforme);
  serveur(faits, entrees);
  if (faits.serveur) serveur_et_reseau(faits, entrees);
  return faits;
}

void afficher_diagnostic(framework::App& app) {
  // `app` is captured by value because the task outlives this call, and with it the caller's
  // reference.
  framework::runtime::spawn([app] {
    // A copy, so that the current server is set for this report only and the managed state stays
    // as it was.
    EntreesDiagnostic entrees = app.state<EntreesDiagnostic>();
    entrees.serveur_actuel = app.state<Etat>().serveur_actuel();
    FaitsDiagnostic faits = recueillir(entrees);
    const JournalDeSession& journal = app.state<JournalDeSession>();
    // Read after the gathering, so an incident that occurs during the server check is still
    // included.
    faits.session = FaitsDiagnostic::Session{journal.derniere_mise_a_jour(), journal.incidents()};
    app.show_report({kTitre, rapport_de_diagnostic(faits), kCopier, kPrincipale});
  });
}

int diagnostic_en_ligne_de_commande(const framework::Context& contexte, const EntreesDiagnostic& entrees) {
  // The same proxies as the running client's requests and pages.
  framework::diagnostics::follow_platform_proxies();
  // The caller's inputs are const, so the context is set on a copy.
  EntreesDiagnostic avec_contexte = entrees;
  avec_contexte.contexte = &contexte;
  const FaitsDiagnostic faits = recueillir(avec_contexte);
  std::cout << rapport_de_diagnostic(faits) << std::flush;
  return code_de_sortie(faits);
}

}  // namespace solvane
