// What a window shows when its page could not be shown: a failed load or a web process
// that ended, with the application assembled as the program assembles it, on the
// in-memory backend, driven as the web view and the network monitor would drive it.
#include "fenetres/incidents.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "client.hpp"
#include "etat/etat.hpp"
#include "fenetres/navigation.hpp"
#include "files.hpp"
#include "framework/testing/harness.hpp"
#include "local_server.hpp"
#include "serveur/selection.hpp"
#include "temp_dir.hpp"
#include "textes_attendus.hpp"

namespace {

using framework::LoadError;
using framework::LoadFailure;
using framework::testing::Harness;

constexpr const char* kServeur = "https://exemple.fr/";
constexpr const char* kOrigineServeur = "https://exemple.fr";
constexpr const char* kOrigineLocale = "app://localhost";
constexpr const char* kPageEnEchec = "https://exemple.fr/planning?semaine=12";

// The values of a query, decoded as the page's URLSearchParams decodes them.
std::map<std::string, std::string> valeurs(const std::string& adresse) {
  auto url = framework::Url::parse(adresse);
  EXPECT_TRUE(url.ok()) << adresse;
  std::map<std::string, std::string> sortie;
  const std::string requete = url->query().value_or("");
  std::size_t debut = 0;
  while (debut <= requete.size()) {
    std::size_t fin = requete.find('&', debut);
    if (fin == std::string::npos) fin = requete.size();
    const std::string paire = requete.substr(debut, fin - debut);
    const std::size_t egal = paire.find('=');
    std::string valeur;
    const std::string codee = egal == std::string::npos ? "" : paire.substr(egal + 1);
    for (std::size_t i = 0; i < codee.size(); ++i) {
      if (codee[i] == '%' && i + 2 < codee.size()) {
        valeur += static_cast<char>(std::stoi(codee.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        valeur += codee[i] == '+' ? ' ' : codee[i];
      }
    }
    if (!paire.empty()) sortie[paire.substr(0, egal)] = valeur;
    debut = fin + 1;
  }
  return sortie;
}

class Incidents : public ::testing::Test {
 protected:
  void SetUp() override {
    h = test_support::lancer_client(dossier.path());
    ASSERT_TRUE(h->setup_result().ok());
    framework::App app = h->app();
    auto adresse = framework::Url::parse(kServeur);
    app.state<solvane::Etat>().remplacer_serveur(*adresse);
    ASSERT_TRUE(solvane::ouvrir_serveur(app, *adresse).ok());
  }

  std::string ouvrir_une_fenetre() {
    const std::string label = "fenetre-" + std::to_string(h->app().state<solvane::Etat>().compteur_fenetres.load());
    h->request_new_window("principale", std::string(kServeur) + "fiche");
    EXPECT_TRUE(h->wait_until([&] { return h->window(label).has_value(); }));
    return label;
  }

  std::string adresse(const std::string& label) { return h->window(label)->history.back(); }

  test_support::TemporaryHome dossier;
  std::unique_ptr<Harness> h;
};

// One French sentence for each class, in the server check's words where it has them; the
// engine's English description never reaches the page (regression: the class "other", a
// proxy's failure among them, showed it inside a French sentence).
TEST(RaisonDuChargement, AFrenchSentenceForEveryClass) {
  namespace t = test_support::textes;
  const std::pair<LoadError, std::string> cas[] = {
      {LoadError::certificate, t::kCertificat},
      {LoadError::timed_out, t::kDelai},
      {LoadError::host_not_found, t::kIntrouvable},
      {LoadError::connection, t::kConnexion},
      {LoadError::proxy, "Le proxy de ce poste n'a pas permis de joindre le serveur."},
      {LoadError::other, "La page n'a pas pu être chargée."},
  };
  for (const auto& [erreur, attendu] : cas) {
    EXPECT_EQ(solvane::raison_du_chargement(LoadFailure{kPageEnEchec, erreur, "Proxy connection failed", "g-io-error-quark 40", {}, {}}), attendu);
  }
}

TEST(ArretsRapproches, TheThirdEndWithinAMinuteIsOneTooMany) {
  using namespace std::chrono_literals;
  solvane::ArretsRapproches arrets;
  const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
  EXPECT_FALSE(arrets.noter(t0));
  EXPECT_FALSE(arrets.noter(t0 + 30s));
  // The first has left the minute: two within it.
  EXPECT_FALSE(arrets.noter(t0 + 60s));
  EXPECT_TRUE(arrets.noter(t0 + 61s));
  EXPECT_TRUE(arrets.noter(t0 + 62s));
}

TEST_F(Incidents, AFailedLoadShowsTheLocalPageWhoseRetryLoadsTheFailedAddressInThatWindowOnly) {
  ASSERT_TRUE(h->request_navigation("principale", kPageEnEchec));
  const std::string fenetre = ouvrir_une_fenetre();

  for (const std::string& label : {std::string("principale"), fenetre}) {
    SCOPED_TRACE(label);
    ASSERT_TRUE(h->fail_load(label, LoadFailure{kPageEnEchec, LoadError::connection, "Connection refused", "g-io-error-quark 39", {}, {}}));
    const std::string page = adresse(label);
    ASSERT_TRUE(solvane::est_page_incident(page)) << page;
    auto v = valeurs(page);
    EXPECT_EQ(v["genre"], "chargement");
    EXPECT_EQ(v["adresse"], kPageEnEchec);
    EXPECT_EQ(v["raison"], test_support::textes::kConnexion);
    EXPECT_EQ(v["detail"], "g-io-error-quark 39");
    // Only the main window can choose another server; a failed load is not reloaded by itself.
    EXPECT_EQ(v.count("changer"), label == "principale" ? 1u : 0u);
    EXPECT_EQ(v.count("auto"), 0u);

    ASSERT_TRUE(h->invoke(label, kOrigineLocale, "reprendre").ok());
    EXPECT_EQ(adresse(label), kPageEnEchec);
  }
  // The server's pages may not call it, whatever origin they claim: a window showing a
  // server page is no local caller.
  EXPECT_FALSE(h->invoke(fenetre, kOrigineServeur, "reprendre").ok());
  const std::string autre = ouvrir_une_fenetre();
  auto refuse = h->invoke(autre, kOrigineLocale, "reprendre");
  ASSERT_FALSE(refuse.ok());
  EXPECT_EQ(refuse.error(), "reprendre is not allowed to this page");
  // The local page of a secondary window has that command and none of the start page's.
  ASSERT_TRUE(h->fail_load(fenetre, LoadFailure{kPageEnEchec, LoadError::connection, "Connection refused", "?", {}, {}}));
  ASSERT_TRUE(solvane::est_page_incident(adresse(fenetre)));
  EXPECT_FALSE(h->invoke(fenetre, kOrigineLocale, "enregistrer_serveur", framework::json::parse_object(
                                                                               R"({"adresse": "https://autre.fr"})")
                                                                               .value())
                   .ok());
  EXPECT_FALSE(h->invoke(fenetre, kOrigineLocale, "infos").ok());
  ASSERT_TRUE(h->invoke(fenetre, kOrigineLocale, "reprendre").ok());

  // The local page in a window with nothing to load again: in a client that has no server yet.
  test_support::TemporaryHome autre_dossier;
  auto sans_serveur = test_support::lancer_client(autre_dossier.path());
  ASSERT_TRUE(sans_serveur->setup_result().ok());
  ASSERT_TRUE(sans_serveur->request_navigation("principale", std::string(kOrigineLocale) + solvane::kPageIncident));
  auto rien = sans_serveur->invoke("principale", kOrigineLocale, "reprendre");
  ASSERT_FALSE(rien.ok());
  EXPECT_EQ(rien.error(), solvane::kRienAReprendre);
}

// Each local page is granted the commands it calls and nothing else: the start page its
// four, the failure page "reprendre" and, in the main window only, the choice of a server.
TEST_F(Incidents, EachLocalPageIsGrantedWhatItCallsAndNothingElse) {
  const std::string fenetre = ouvrir_une_fenetre();
  for (const std::string& label : {std::string("principale"), fenetre}) {
    ASSERT_TRUE(h->fail_load(label, LoadFailure{kPageEnEchec, LoadError::connection, "?", "?", {}, {}}));
  }
  test_support::TemporaryHome autre_dossier;
  auto accueil = test_support::lancer_client(autre_dossier.path());  // no server: the start page
  ASSERT_TRUE(accueil->setup_result().ok());

  struct Cas {
    Harness* client;
    std::string label;
    const char* commande;
    bool accordee;
  };
  const Cas cas[] = {
      {accueil.get(), "principale", "reprendre", false},
      {accueil.get(), "principale", "infos", true},
      {h.get(), "principale", "infos", false},
      {h.get(), "principale", "enregistrer_serveur", false},
      {h.get(), "principale", "reessayer", false},
      {h.get(), "principale", "core.app.version", false},
      {h.get(), "principale", "changer_de_serveur", true},
      {h.get(), fenetre, "changer_de_serveur", false},
      {h.get(), fenetre, "infos", false},
      {h.get(), "principale", "reprendre", true},
      {h.get(), fenetre, "reprendre", true},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.label + " " + c.commande);
    auto r = c.client->invoke(c.label, kOrigineLocale, c.commande);
    const bool refusee = !r.ok() && r.error() == std::string(c.commande) + " is not allowed to this page";
    EXPECT_EQ(!refusee, c.accordee) << (r.ok() ? "" : r.error());
  }
}

TEST_F(Incidents, AWorkstationThatImposesItsServerIsOfferedNoOtherOnTheFailurePage) {
  // The imposed server refuses every connection, so the check made at start-up ends at
  // once and on this machine; the test waits for it rather than leave it running.
  test_support::ClosedPort ferme;
  const std::string impose_adresse = "https://127.0.0.1:" + std::to_string(ferme.port()) + "/";
  test_support::TemporaryHome poste;
  test_support::write_file(poste.path() / "poste.json",
                           R"({"serveur": ")" + impose_adresse + R"(", "verrouillerServeur": true})");
  auto impose = test_support::lancer_client(poste.path());
  ASSERT_TRUE(impose->setup_result().ok());
  framework::App app = impose->app();
  ASSERT_TRUE(app.state<solvane::Etat>().verrouille());
  ASSERT_TRUE(impose->wait_until([&] { return app.state<solvane::Etat>().erreur().has_value(); }));

  auto adresse = framework::Url::parse(impose_adresse);
  ASSERT_TRUE(solvane::ouvrir_serveur(app, *adresse).ok());
  ASSERT_TRUE(impose->fail_load("principale", LoadFailure{impose_adresse + "planning", LoadError::connection, "?", "?", {}, {}}));
  const std::string page = impose->window("principale")->history.back();
  ASSERT_TRUE(solvane::est_page_incident(page)) << page;
  EXPECT_EQ(valeurs(page).count("changer"), 0u);
}

TEST_F(Incidents, TheLocalPageIsNeverTakenForTheServerNorShownForItself) {
  ASSERT_TRUE(h->fail_load("principale", LoadFailure{kPageEnEchec, LoadError::certificate, "not trusted", "tls-flags 1", {}, {}}));
  const std::string page = adresse("principale");
  EXPECT_EQ(valeurs(page)["raison"], test_support::textes::kCertificat);
  EXPECT_EQ(h->app().state<solvane::Etat>().serveur_actuel()->href(), kServeur);
  // Should the local page itself fail, nothing else is loaded in its place.
  ASSERT_TRUE(h->fail_load("principale", LoadFailure{page, LoadError::other, "?", "?", {}, {}}));
  EXPECT_EQ(adresse("principale"), page);
}

TEST_F(Incidents, WhenTheNetworkComesBackAWindowStillOnAFailedLoadLoadsItAgainOnce) {
  const std::string fenetre = ouvrir_une_fenetre();
  const std::string plus_tard = ouvrir_une_fenetre();
  ASSERT_TRUE(h->fail_load("principale", LoadFailure{kPageEnEchec, LoadError::host_not_found, "?", "?", {}, {}}));
  ASSERT_TRUE(h->fail_load(fenetre, LoadFailure{std::string(kServeur) + "fiche", LoadError::timed_out, "?", "?", {}, {}}));
  // A window that left its failed page meanwhile stays where the user took it.
  ASSERT_TRUE(h->fail_load(plus_tard, LoadFailure{kPageEnEchec, LoadError::connection, "?", "?", {}, {}}));
  ASSERT_TRUE(h->request_navigation(plus_tard, std::string(kServeur) + "accueil"));

  h->restore_network();
  EXPECT_EQ(adresse("principale"), kPageEnEchec);
  EXPECT_EQ(adresse(fenetre), std::string(kServeur) + "fiche");
  EXPECT_EQ(adresse(plus_tard), std::string(kServeur) + "accueil");

  // One reload for one return: another return finds nothing left to load again.
  const std::size_t chargements = h->window("principale")->history.size();
  h->restore_network();
  EXPECT_EQ(h->window("principale")->history.size(), chargements);
  // Failed again, and the next return retries again.
  ASSERT_TRUE(h->fail_load("principale", LoadFailure{kPageEnEchec, LoadError::host_not_found, "?", "?", {}, {}}));
  h->restore_network();
  EXPECT_EQ(h->window("principale")->history.size(), chargements + 2);
  EXPECT_EQ(adresse("principale"), kPageEnEchec);
}

TEST_F(Incidents, AnEndedProcessShowsItsPageReloadedByItselfUntilTheThirdEndWithinAMinute) {
  ASSERT_TRUE(h->request_navigation("principale", kPageEnEchec));
  const std::string fenetre = ouvrir_une_fenetre();

  h->end_web_process("principale", framework::ProcessEnd::memory_limit);
  auto v = valeurs(adresse("principale"));
  EXPECT_EQ(v["genre"], "arret");
  EXPECT_EQ(v["adresse"], kPageEnEchec);
  EXPECT_EQ(v["raison"], solvane::kArretMemoire);
  EXPECT_EQ(v["auto"], "1");
  // Ended again while it showed that page: what to reload is still the server's page.
  h->end_web_process("principale", framework::ProcessEnd::crashed);
  v = valeurs(adresse("principale"));
  EXPECT_EQ(v["adresse"], kPageEnEchec);
  EXPECT_EQ(v["raison"], solvane::kArretInattendu);
  EXPECT_EQ(v["auto"], "1");
  // The other window's ends are its own.
  h->end_web_process(fenetre, framework::ProcessEnd::crashed);
  EXPECT_EQ(valeurs(adresse(fenetre))["auto"], "1");

  ASSERT_TRUE(h->invoke("principale", kOrigineLocale, "reprendre").ok());
  EXPECT_EQ(adresse("principale"), kPageEnEchec);
  h->end_web_process("principale", framework::ProcessEnd::crashed);
  v = valeurs(adresse("principale"));
  EXPECT_EQ(v.count("auto"), 0u);
  EXPECT_EQ(v["remarque"], solvane::kArretsRepetes);
  ASSERT_TRUE(h->invoke("principale", kOrigineLocale, "reprendre").ok());
  EXPECT_EQ(adresse("principale"), kPageEnEchec);
}

}  // namespace
