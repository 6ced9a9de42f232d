/*
 * Puts the client's local page in place of a page that failed to load or whose process ended, and
 * leads the window back from it. The window handlers record the address to load again in the
 * shared Incidents state, under the window's label, then navigate to the local page with its texts
 * in the query. The command and the return of the network later read that state by the same label,
 * so a new address must be recorded before the local page is shown.
 */
#include "fenetres/incidents.hpp"

#include <utility>

#include "demarrage/commandes.hpp"
#include "diagnostic/journal.hpp"
#include "etat/etat.hpp"
#include "fenetres/fenetres.hpp"
#include "framework/context.hpp"
#include "framework/url.hpp"
#include "reglages/certificat.hpp"
#include "serveur/messages.hpp"
#include "serveur/verification.hpp"

namespace solvane {
namespace {

static_assert(commandes::kDocumentsPageIncident.size() == 1 && commandes::kDocumentsPageIncident[0] == kPageIncident &&
                  commandes::kDocumentsPageIncidentPrincipale == commandes::kDocumentsPageIncident,
              "config/commandes.json grants the failure page under another path");

// The origin of a failed address: all a support report may tell of it.
std::string origine_de(const std::string& adresse) {
  auto url = framework::Url::parse(adresse);
  if (!url) return {};
  std::string origine = url->origin().serialize();
  // An opaque origin, such as that of a data: address, serialises as "null"; it gives the same
  // empty text as an address that does not parse.
  return origine == "null" ? std::string() : origine;
}

// The journal names a failed load's class as it names a failed check's, or by the engine's
// code when the kind says nothing more.
std::string classe_du_chargement(const framework::LoadFailure& echec) {
  const ClasseEchec classe = classe_pour(echec.error);
  if (classe == ClasseEchec::reseau) return "chargement : " + echec.code;
  return "chargement : " + std::string(nom_de_classe(classe));
}

void noter_dans_le_journal(framework::App& app, const std::string& label, std::string classe,
                           const std::string& adresse) {
  app.state<JournalDeSession>().noter_incident(
      {std::chrono::system_clock::now(), label, std::move(classe), origine_de(adresse)});
}

}  // namespace

std::string raison_du_chargement(const framework::LoadFailure& echec) {
  // A load that failed over the client certificate is explained by that alone: by the failure text
  // if there is one, else by the sentence for the certificate's state.
  if (echec.client_certificate) {
    if (!echec.client_certificate_failure.empty()) return echec.client_certificate_failure;
    return std::string(message_certificat(*echec.client_certificate));
  }
  return std::string(messages::raison(echec.error).value_or(kChargementImpossible));
}

std::string adresse_page_incident(const PageIncident& page) {
  std::string adresse = framework::WindowUrl::app(kPageIncident).href();
  adresse += page.genre == PageIncident::Genre::chargement ? "?genre=chargement" : "?genre=arret";
  // Encoded because an "&" or "=" inside the failed address would otherwise be read as the start
  // of another parameter.
  adresse += "&adresse=" + framework::encode_component(page.adresse);
  adresse += "&raison=" + framework::encode_component(page.raison);
  // From here on a parameter is present only when it has something to say; a first ended process
  // gives genre=arret, adresse, raison and auto=1.
  if (!page.detail.empty()) adresse += "&detail=" + framework::encode_component(page.detail);
  if (!page.remarque.empty()) adresse += "&remarque=" + framework::encode_component(page.remarque);
  if (page.changer_de_serveur) adresse += "&changer=1";
  if (page.rechargement_auto) adresse += "&auto=1";
  return adresse;
}

bool est_page_incident(const std::string& url) {
  auto lue = framework::Url::parse(url);
  // The path alone is not enough: a server page may have the same one, so the local asset origin
  // is required too.
  return lue && framework::is_asset_url(*lue) && lue->pathname() == kPageIncident;
}

// Ends at 0, 30 and 59 s give true at the third. With the third at 60 s, the first is exactly one
// period old and is dropped, two remain and the answer is false. Only the front is examined, so
// instants must come in increasing order.
bool ArretsRapproches::noter(Instant maintenant) {
  while (!arrets_.empty() && maintenant - arrets_.front() >= kPeriodeArrets) arrets_.pop_front();
  arrets_.push_back(maintenant);
  return arrets_.size() >= kArretsRapproches;
}

void Incidents::noter(const std::string& label, std::string adresse, bool chargement) {
  std::lock_guard verrou(verrou_);
  // Only the address and the flag are replaced. The ends counted in the same entry must survive,
  // or they would never add up.
  Fenetre& fenetre = fenetres_[label];
  fenetre.a_reprendre = std::move(adresse);
  fenetre.chargement_en_echec = chargement;
}

std::optional<std::string> Incidents::a_reprendre(const std::string& label) const {
  std::lock_guard verrou(verrou_);
  auto it = fenetres_.find(label);
  // arret_de_trop can create an entry that holds no address yet, so an empty one counts as none.
  if (it == fenetres_.end() || it->second.a_reprendre.empty()) return std::nullopt;
  return it->second.a_reprendre;
}

std::optional<std::string> Incidents::prendre_chargement_en_echec(const std::string& label) {
  std::lock_guard verrou(verrou_);
  auto it = fenetres_.find(label);
  if (it == fenetres_.end() || !it->second.chargement_en_echec) return std::nullopt;
  // The address stays, so "reprendre" still finds it; another failed load sets the flag again
  // through noter.
  it->second.chargement_en_echec = false;
  return it->second.a_reprendre;
}

bool Incidents::arret_de_trop(const std::string& label, ArretsRapproches::Instant maintenant) {
  std::lock_guard verrou(verrou_);
  // The counter has no lock of its own and relies on the one taken here.
  return fenetres_[label].arrets.noter(maintenant);
}

framework::Result<void> autoriser_la_reprise(framework::App& app) {
  for (const commandes::Page& page : {commandes::kPageIncident, commandes::kPageIncidentPrincipale}) {
    if (auto ajout = app.access().add_capability(capacite(page, std::string(page.identifiant))); !ajout) return ajout;
  }
  return framework::success();
}

void page_inaccessible(framework::App& app, const std::string& label, const framework::LoadFailure& echec) {
  auto fenetre = app.window(label);
  // The local page itself cannot fail for want of a network; should it, nothing better is left to show.
  if (!fenetre || est_page_incident(echec.url)) return;
  // The return above keeps the local page's own address from replacing the one to load again.
  app.state<Incidents>().noter(label, echec.url, /*chargement=*/true);
  PageIncident page;
  page.genre = PageIncident::Genre::chargement;
  page.adresse = echec.url;
  page.raison = raison_du_chargement(echec);
  page.detail = echec.code;
  // A workstation that imposes its server offers no other.
  page.changer_de_serveur = label == kPrincipale && !app.state<Etat>().verrouille();
  noter_dans_le_journal(app, label, classe_du_chargement(echec), echec.url);
  (void)fenetre->navigate(adresse_page_incident(page));
}

void page_arretee(framework::App& app, const std::string& label, const framework::WebProcessEnded& fin) {
  auto fenetre = app.window(label);
  if (!fenetre) return;
  auto& incidents = app.state<Incidents>();
  // Ended while it showed the local page: what that page was for is still what to load again.
  std::string adresse = fin.last_url;
  if (adresse.empty() || est_page_incident(adresse)) {
    // Nothing is recorded on this path: an earlier address keeps its failed-load flag, so the
    // return of the network can still reload it.
    adresse = incidents.a_reprendre(label).value_or(kPageAccueil.href());
  } else {
    incidents.noter(label, adresse, /*chargement=*/false);
  }
  // Counted for each end, even one of the local page. This breaks the loop of a page that ends, is
  // reloaded and ends again: the third end in a minute turns the automatic reload off.
  const bool de_trop = incidents.arret_de_trop(label, std::chrono::steady_clock::now());
  PageIncident page;
  page.genre = PageIncident::Genre::arret;
  page.adresse = adresse;
  page.raison = fin.reason == framework::ProcessEnd::memory_limit ? kArretMemoire : kArretInattendu;
  if (de_trop) page.remarque = kArretsRepetes;
  page.rechargement_auto = !de_trop;
  noter_dans_le_journal(app, label,
                        fin.reason == framework::ProcessEnd::memory_limit ? "arrêt de la page : mémoire"
                                                                          : "arrêt de la page",
                        adresse);
  (void)fenetre->navigate(adresse_page_incident(page));
}

framework::Result<framework::json::Value> reprendre(framework::App& app, const framework::Invocation& appel) {
  // The address comes from the state, under the calling window's label, and not from the call's
  // arguments.
  auto adresse = app.state<Incidents>().a_reprendre(appel.window.label());
  if (!adresse) return framework::fail(kRienAReprendre);
  if (auto navigation = appel.window.navigate(*adresse); !navigation) return navigation.failure();
  return framework::json::Value(nullptr);
}

void reseau_retabli(framework::App& app) {
  auto& incidents = app.state<Incidents>();
  for (const framework::Window& fenetre : app.windows()) {
    auto url = fenetre.url();
    // Tested before the flag is taken: a window that has moved on to another page is left alone
    // and its flag is not used up.
    if (!url || !est_page_incident(*url)) continue;
    if (auto adresse = incidents.prendre_chargement_en_echec(fenetre.label())) (void)fenetre.navigate(*adresse);
  }
}

}  // namespace solvane
