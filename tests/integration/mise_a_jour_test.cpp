// The update checks of the whole application on the in-memory backend, against real HTTPS
// servers on 127.0.0.1 whose authority only these clients trust: what each outcome shows,
// manual or automatic, and the automatic loop.
#include "mise_a_jour/mise_a_jour.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client.hpp"
#include "config/version.hpp"
#include "etat/etat.hpp"
#include "files.hpp"
#include "framework/json.hpp"
#include "framework/testing/harness.hpp"
#include "local_server.hpp"
#include "menu/actions.hpp"
#include "mise_a_jour/paquet.hpp"
#include "temp_dir.hpp"
#include "test_ca.hpp"
#include "updater_fixtures.hpp"

namespace {

using framework::MessageKind;
using framework::testing::Harness;
using namespace std::chrono_literals;

// The build's own version, and the next major release after it, whatever the build's is.
const std::string kVersion = SOLVANE_VERSION_TEXTE;
const std::string kSuivante = std::to_string(std::stoi(kVersion.substr(0, kVersion.find('.'))) + 1) + ".0.0";
const std::string kVerification = "/api/bureau/mise-a-jour/linux/x86_64/tar.gz/" + kVersion;

// A server that answers the update request with a fixed status and body, and counts it.
class ServeurDeMisesAJour {
 public:
  ServeurDeMisesAJour(test_support::TestCa& ca, int statut, std::string corps, bool https = true)
      : statut_(statut), corps_(std::move(corps)) {
    auto routes = [this](httplib::Server& s) {
      s.Get(".*", [this](const httplib::Request& requete, httplib::Response& reponse) {
        std::lock_guard verrou(mutex_);
        demandes_.push_back(requete.path);
        reponse.status = statut_;
        if (!corps_.empty()) reponse.set_content(corps_, "application/json");
      });
    };
    serveur_ = https ? std::make_unique<test_support::LocalServer>(routes, ca.issue())
                     : std::make_unique<test_support::LocalServer>(routes);
  }
  std::string url() const { return serveur_->url(); }
  std::vector<std::string> demandes() {
    std::lock_guard verrou(mutex_);
    return demandes_;
  }
  // What the next answers carry.
  void repondre(std::string corps) {
    std::lock_guard verrou(mutex_);
    corps_ = std::move(corps);
  }

 private:
  int statut_;
  std::string corps_;
  std::mutex mutex_;
  std::vector<std::string> demandes_;
  std::unique_ptr<test_support::LocalServer> serveur_;
};

// Stands in for the pause between automatic checks: records each one asked for and holds
// the loop there until the test lets it go on.
struct Pause {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::chrono::seconds> demandees;
  int permises = 0;

  void attendre(std::chrono::seconds duree) {
    std::unique_lock verrou(mutex);
    demandees.push_back(duree);
    changed.notify_all();
    changed.wait(verrou, [&] { return permises > 0; });
    --permises;
  }
  void laisser_passer() {
    std::lock_guard verrou(mutex);
    ++permises;
    changed.notify_all();
  }
  std::size_t nombre() {
    std::lock_guard verrou(mutex);
    return demandees.size();
  }
};

class MiseAJour : public ::testing::Test {
 protected:
  // `executable`: where the client says it runs from; by default the build folder, which is
  // no bundle an update may replace.
  std::unique_ptr<Harness> lancer(const std::string& poste = "", std::optional<bool> gestionnaire_de_paquets = {},
                                  std::optional<std::filesystem::path> executable = {}) {
    if (!poste.empty()) test_support::write_file(dossier.path() / "poste.json", poste);
    solvane::OptionsDemarrage options;
    options.mise_a_jour.gestionnaire_de_paquets = gestionnaire_de_paquets;
    options.reglages_du_poste = dossier.path() / "poste.json";
    options.mise_a_jour.options.extra_ca_file = ca.certificate().string();
    // The pause holds its own reference: the loop outlives the test, waiting for ever.
    options.mise_a_jour.attendre = [pause = pause](std::chrono::seconds duree) {
      auto tenue = pause;
      tenue->attendre(duree);
    };
    auto configuration = solvane::materialiser_configuration();
    EXPECT_TRUE(configuration.ok());
    auto h = std::make_unique<Harness>(solvane::assembler(std::move(*configuration), options), std::move(executable));
    EXPECT_TRUE(h->setup_result().ok());
    return h;
  }

  // A bundle of the client's own in the temporary home, laid out as an installation leaves
  // it; answers its program.
  std::filesystem::path paquet_installe() {
    auto configuration = solvane::materialiser_configuration();
    EXPECT_TRUE(configuration.ok());
    const auto disposition = solvane::disposition_paquet(configuration->package.package_name, configuration->identifier);
    const std::string programme = "bin/" + disposition.program;
    updater_test::lay_out(dossier.path() / "solvane", {{programme, "programme"}, {"share/lisez-moi", "documentation"}},
                          disposition.file_list);
    return dossier.path() / "solvane" / programme;
  }

  static void choisir_serveur(Harness& h, const std::string& adresse) {
    h.app().state<solvane::Etat>().remplacer_serveur(*framework::Url::parse(adresse));
  }

  // The manifest of a newer version; its signature is never checked by these tests, which
  // stop before the download.
  static std::string manifeste(const std::string& version = kSuivante) {
    framework::json::Value corps = {
        {"version", version},
        {"platforms", {{"linux-x86_64-tar.gz", {{"url", "https://127.0.0.1:1/solvane.tar.gz"}, {"signature", "x"}}}}}};
    return corps.dump();
  }

  // The whole of one case of AClientThatCannotInstall…: each check's dialogs as they come.
  void dire_une_mise_a_jour_sans_l_installer(bool gestionnaire_de_paquets,
                                             std::optional<std::filesystem::path> programme, const std::string& suite);

  test_support::TemporaryHome dossier;
  test_support::TestCa ca;
  std::shared_ptr<Pause> pause = std::make_shared<Pause>();
};

TEST_F(MiseAJour, EachOutcomeIsToldOnlyWhenItShouldBe) {
  struct Dialogue {
    std::string titre;
    std::string texte;
    MessageKind genre;
  };
  const std::string interroge = "Le serveur n'a pas pu être interrogé : ";
  const Dialogue aucune{"Aucune mise à jour", "Vous avez la dernière version (" + kVersion + ").", MessageKind::info};
  const Dialogue introuvable{"Mise à jour impossible",
                             interroge + "Could not fetch a valid release JSON from the remote", MessageKind::warning};
  const Dialogue non_securise{"Mise à jour impossible",
                              interroge + "The configured updater endpoint must use a secure protocol like `https`.",
                              MessageKind::warning};
  struct Cas {
    const char* nom;
    int statut;
    std::string corps;
    bool https;
    bool manuel;
    std::optional<Dialogue> attendu;
  };
  const Cas cas[] = {
      {"204, from the menu", 204, "", true, true, aucune},
      {"204, automatic", 204, "", true, false, std::nullopt},
      {"404, from the menu", 404, "{}", true, true, introuvable},
      {"500, automatic", 500, "{}", true, false, std::nullopt},
      {"an http server, from the menu", 204, "", false, true, non_securise},
      {"an http server, automatic", 204, "", false, false, std::nullopt},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    ServeurDeMisesAJour serveur(ca, c.statut, c.corps, c.https);
    auto h = lancer();
    choisir_serveur(*h, serveur.url());
    // The check waits for its dialog to be closed, as a user would close it.
    framework::App app = h->app();
    std::thread verification(
        [&] { solvane::verifier_mises_a_jour(app, *framework::Url::parse(serveur.url()), c.manuel); });
    if (c.attendu) {
      ASSERT_TRUE(h->wait_until([&] { return h->dialogs().size() == 1; }));
      const auto dialogue = h->dialogs()[0];
      EXPECT_EQ(dialogue.content.title, c.attendu->titre);
      EXPECT_EQ(dialogue.content.text, c.attendu->texte);
      EXPECT_EQ(dialogue.content.kind, c.attendu->genre);
      EXPECT_EQ(dialogue.buttons, std::vector<std::string>{"OK"});
      ASSERT_TRUE(h->answer_dialog(0, true));
    }
    verification.join();
    EXPECT_EQ(h->dialogs().size(), c.attendu ? 1u : 0u);
    // Over http nothing is asked at all; over https, the one request.
    EXPECT_EQ(serveur.demandes(), c.https ? std::vector<std::string>{kVerification} : std::vector<std::string>{});
  }
}

TEST_F(MiseAJour, AnUpdateIsOfferedAndItsInstallationFailureIsAlwaysTold) {
  const std::filesystem::path programme = paquet_installe();
  const auto avant = updater_test::snapshot(dossier.path() / "solvane");
  for (bool manuel : {true, false}) {
    for (const char* reponse : {"Plus tard", "Installer maintenant"}) {
      SCOPED_TRACE(std::string(manuel ? "from the menu, " : "automatic, ") + reponse);
      ServeurDeMisesAJour serveur(ca, 200, manifeste());
      auto h = lancer("", {}, programme);
      framework::App app = h->app();
      std::thread verification([&] { solvane::verifier_mises_a_jour(app, *framework::Url::parse(serveur.url()), manuel); });
      ASSERT_TRUE(h->wait_until([&] { return h->dialogs().size() == 1; }));
      const auto offre = h->dialogs()[0];
      EXPECT_EQ(offre.content.title, "Mise à jour disponible");
      EXPECT_EQ(offre.content.text,
                "La version " + kSuivante + " de Solvane est disponible (vous avez la version " + kVersion + ").\n\n"
                "L'application redémarrera après l'installation.");
      EXPECT_EQ(offre.content.kind, MessageKind::info);
      EXPECT_EQ(offre.buttons, (std::vector<std::string>{"Installer maintenant", "Plus tard"}));
      ASSERT_TRUE(h->press_dialog_button(0, reponse));
      if (std::string(reponse) == "Installer maintenant") {
        // The manifest's archive lies on a port where nothing answers.
        ASSERT_TRUE(h->wait_until([&] { return h->dialogs().size() == 2; }));
        // The progress window was up above the main window, and is gone once the failure is told.
        const auto progression = h->progress_windows();
        ASSERT_EQ(progression.size(), 1u);
        EXPECT_EQ(progression[0].content.title, "Mise à jour de Solvane");
        EXPECT_EQ(progression[0].content.parent, "principale");
        EXPECT_TRUE(h->wait_until([&] { return !h->progress_windows()[0].open; }));
        const auto echec = h->dialogs()[1];
        EXPECT_EQ(echec.content.title, "Mise à jour impossible");
        EXPECT_THAT(echec.content.text, ::testing::StartsWith("L'installation a échoué : "));
        EXPECT_GT(echec.content.text.size(), std::string("L'installation a échoué : ").size());
        EXPECT_EQ(echec.content.kind, MessageKind::warning);
        ASSERT_TRUE(h->answer_dialog(1, true));
      }
      verification.join();
      EXPECT_EQ(h->dialogs().size(), std::string(reponse) == "Plus tard" ? 1u : 2u);
      EXPECT_FALSE(h->exit_status().has_value());
      EXPECT_EQ(updater_test::snapshot(dossier.path() / "solvane"), avant);
    }
  }
}

TEST_F(MiseAJour, WhileAnOfferIsShownOrItsInstallationRunsAnotherCheckOffersNothing) {
  const std::filesystem::path programme = paquet_installe();
  ServeurDeMisesAJour serveur(ca, 200, manifeste());
  auto h = lancer("", {}, programme);
  framework::App app = h->app();
  const framework::Url adresse = *framework::Url::parse(serveur.url());
  std::thread premiere([&] { solvane::verifier_mises_a_jour(app, adresse, false); });
  ASSERT_TRUE(h->wait_until([&] { return h->dialogs().size() == 1; }));

  // The same version, found from the menu and by the loop while the offer waits.
  for (bool manuel : {true, false}) solvane::verifier_mises_a_jour(app, adresse, manuel);
  EXPECT_EQ(serveur.demandes().size(), 3u);
  EXPECT_EQ(h->dialogs().size(), 1u);

  // Accepted: the installation fails on its download, and its turn is given back.
  ASSERT_TRUE(h->press_dialog_button(0, "Installer maintenant"));
  ASSERT_TRUE(h->wait_until([&] { return h->dialogs().size() == 2; }));
  ASSERT_TRUE(h->answer_dialog(1, true));
  premiere.join();
  EXPECT_EQ(h->progress_windows().size(), 1u);

  std::thread apres([&] { solvane::verifier_mises_a_jour(app, adresse, true); });
  ASSERT_TRUE(h->wait_until([&] { return h->dialogs().size() == 3; }));
  EXPECT_EQ(h->dialogs()[2].buttons, (std::vector<std::string>{"Installer maintenant", "Plus tard"}));
  ASSERT_TRUE(h->press_dialog_button(2, "Plus tard"));
  apres.join();
}

TEST_F(MiseAJour, TheMenuChecksTheCurrentServerOnlyWhenThereIsOne) {
  ServeurDeMisesAJour serveur(ca, 204, "");
  auto h = lancer();
  ASSERT_TRUE(h->choose_menu_item("mises-a-jour"));
  choisir_serveur(*h, serveur.url());
  ASSERT_TRUE(h->choose_menu_item("mises-a-jour"));
  ASSERT_TRUE(h->wait_until([&] { return h->dialogs().size() == 1; }));
  EXPECT_EQ(h->dialogs()[0].content.title, "Aucune mise à jour");
  ASSERT_TRUE(h->answer_dialog(0, true));
  EXPECT_EQ(serveur.demandes().size(), 1u);  // the first choice, without a server, asked nothing
}

TEST_F(MiseAJour, TheLoopStartsOnceChecksAtOnceThenEverySixHoursReadingTheServerEachTime) {
  ServeurDeMisesAJour premier(ca, 204, "");
  ServeurDeMisesAJour second(ca, 204, "");
  auto h = lancer();
  choisir_serveur(*h, premier.url());
  framework::App app = h->app();
  std::vector<std::thread> demandes;
  for (int i = 0; i < 4; ++i) demandes.emplace_back([app]() mutable { solvane::lancer_verifications_automatiques(app); });
  for (auto& t : demandes) t.join();

  ASSERT_TRUE(h->wait_until([&] { return pause->nombre() == 1; }));
  EXPECT_EQ(premier.demandes().size(), 1u);
  EXPECT_EQ(pause->demandees.front(), std::chrono::seconds(21600));

  // Changed during the pause: the next pass asks the new server.
  choisir_serveur(*h, second.url());
  pause->laisser_passer();
  ASSERT_TRUE(h->wait_until([&] { return pause->nombre() == 2; }));
  EXPECT_EQ(premier.demandes().size(), 1u);
  EXPECT_EQ(second.demandes().size(), 1u);

  // No server: the pass is skipped and the loop goes on.
  h->app().state<solvane::Etat>().remplacer_serveur(std::nullopt);
  pause->laisser_passer();
  ASSERT_TRUE(h->wait_until([&] { return pause->nombre() == 3; }));
  EXPECT_EQ(second.demandes().size(), 1u);
  solvane::lancer_verifications_automatiques(app);
  EXPECT_EQ(pause->nombre(), 3u);
  EXPECT_TRUE(h->dialogs().empty());
}

TEST_F(MiseAJour, TheWorkstationCanSwitchTheAutomaticChecksOff) {
  ServeurDeMisesAJour serveur(ca, 204, "");
  auto h = lancer(R"({"misesAJour": false})");
  choisir_serveur(*h, serveur.url());
  framework::App app = h->app();
  solvane::lancer_verifications_automatiques(app);
  EXPECT_FALSE(app.state<solvane::Etat>().verification_lancee.load());
  // A check asked for still works.
  solvane::verifier_mises_a_jour(app, *framework::Url::parse(serveur.url()), false);
  EXPECT_EQ(serveur.demandes().size(), 1u);
  EXPECT_EQ(pause->nombre(), 0u);
}

// A client the package manager installs, and one in a folder that is not a bundle of its own,
// cannot install an update themselves: they tell it, and never offer it.
TEST_F(MiseAJour, AClientThatCannotInstallTellsAnUpdateOncePerVersionAutomaticallyAndEveryTimeFromTheMenu) {
  struct Cas {
    const char* nom;
    bool gestionnaire_de_paquets;
    bool dans_un_paquet;
    std::string suite;
  };
  const Cas cas[] = {
      {"package-managed", true, true, "Elle sera installée par le gestionnaire de paquets de votre ordinateur."},
      {"not in a bundle of its own", false, false,
       "Cette copie de Solvane ne peut pas se mettre à jour elle-même : installez la nouvelle version de la façon "
       "dont celle-ci a été installée."},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    pause = std::make_shared<Pause>();
    dire_une_mise_a_jour_sans_l_installer(c.gestionnaire_de_paquets,
                                          c.dans_un_paquet ? std::optional(paquet_installe()) : std::nullopt, c.suite);
  }
}

void MiseAJour::dire_une_mise_a_jour_sans_l_installer(bool gestionnaire_de_paquets,
                                                      std::optional<std::filesystem::path> programme,
                                                      const std::string& suite) {
  const auto annonce = [&](const std::string& version) {
    return "La version " + version + " de Solvane est disponible. " + suite;
  };
  // The release after the next one.
  const std::string d_apres = std::to_string(std::stoi(kSuivante)) + ".1.0";
  ServeurDeMisesAJour serveur(ca, 200, manifeste(kSuivante));
  auto h = lancer("", gestionnaire_de_paquets, std::move(programme));
  choisir_serveur(*h, serveur.url());
  framework::App app = h->app();
  // Told, then closed as a user closes it; nothing else is shown.
  const auto dit = [&](std::size_t rang, const std::string& offerte) {
    if (!h->wait_until([&] { return h->dialogs().size() == rang + 1; })) return false;
    const auto dialogue = h->dialogs()[rang];
    EXPECT_EQ(dialogue.content.title, "Mise à jour disponible");
    EXPECT_EQ(dialogue.content.text, annonce(offerte));
    EXPECT_EQ(dialogue.content.kind, MessageKind::info);
    EXPECT_EQ(dialogue.buttons, std::vector<std::string>{"OK"});
    return h->answer_dialog(rang, true);
  };

  solvane::lancer_verifications_automatiques(app);
  ASSERT_TRUE(dit(0, kSuivante));
  ASSERT_TRUE(h->wait_until([&] { return pause->nombre() == 1; }));
  // The same version at the next pass: already told.
  pause->laisser_passer();
  ASSERT_TRUE(h->wait_until([&] { return pause->nombre() == 2; }));
  EXPECT_EQ(serveur.demandes().size(), 2u);
  EXPECT_EQ(h->dialogs().size(), 1u);
  // The menu tells it whenever asked.
  for (std::size_t rang : {1u, 2u}) {
    ASSERT_TRUE(h->choose_menu_item("mises-a-jour"));
    ASSERT_TRUE(dit(rang, kSuivante));
  }
  // A newer one is told again by the loop.
  serveur.repondre(manifeste(d_apres));
  pause->laisser_passer();
  ASSERT_TRUE(dit(3, d_apres));
  ASSERT_TRUE(h->wait_until([&] { return pause->nombre() == 3; }));
  EXPECT_EQ(h->dialogs().size(), 4u);
  // Only the update requests: nothing downloaded, no progress window, no restart.
  EXPECT_EQ(serveur.demandes(), std::vector<std::string>(5, kVerification));
  EXPECT_TRUE(h->progress_windows().empty());
  EXPECT_FALSE(h->exit_status().has_value());

  // Nothing new: the menu says so as for any build.
  ServeurDeMisesAJour rien(ca, 204, "");
  choisir_serveur(*h, rien.url());
  ASSERT_TRUE(h->choose_menu_item("mises-a-jour"));
  ASSERT_TRUE(h->wait_until([&] { return h->dialogs().size() == 5; }));
  EXPECT_EQ(h->dialogs()[4].content.title, "Aucune mise à jour");
  EXPECT_EQ(h->dialogs()[4].content.text, "Vous avez la dernière version (" + kVersion + ").");
  ASSERT_TRUE(h->answer_dialog(4, true));
}

}  // namespace
