// The server selection flow on the in-memory backend, against real servers on 127.0.0.1
// and real files in a temporary configuration directory.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <cstdlib>
#include <thread>

#include "client.hpp"
#include "config/version.hpp"
#include "etat/etat.hpp"
#include "fenetres/fenetres.hpp"
#include "files.hpp"
#include "framework/testing/harness.hpp"
#include "local_server.hpp"
#include "serveur/selection.hpp"
#include "temp_dir.hpp"

namespace {

using framework::json::Value;
using framework::testing::Harness;
using test_support::read_file;
using test_support::write_file;
using namespace std::chrono_literals;

// Origin given to the bridge for calls made as the application's own start page, as opposed to a
// page of the server.
constexpr const char* kLocale = "app://localhost";

// A Solvane server whose answer the test can change, and which counts its checks.
struct Serveur {
  // Atomic because the test thread changes and reads these while the HTTP handler uses them on the
  // server's side.
  std::atomic<int> statut{200};
  std::atomic<int> verifications{0};
  std::mutex mutex;
  std::string agent;
  // Declared last on purpose: members are destroyed in reverse order, so the HTTP server goes
  // before the mutex and the string its handler uses.
  test_support::LocalServer http{[this](httplib::Server& s) {
    s.Get("/api/bureau", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex);
        agent = req.get_header_value("User-Agent");
      }
      // Counted once `agent` is stored, so a test that sees the count rise also finds the header
      // of that check in place.
      ++verifications;
      res.status = statut;
      res.set_content(R"({"logiciel": "solvane"})", "application/json");
    });
  }};
  std::string racine() const { return http.url(); }           // "http://127.0.0.1:PORT/"
  std::string origine() const { auto r = racine(); r.pop_back(); return r; }
};

// A Solvane server that holds every check until the test lets it answer.
struct ServeurRetenu {
  std::mutex mutex;
  std::condition_variable change;
  bool libere = false;
  int recues = 0;
  test_support::LocalServer http{[this](httplib::Server& s) {
    s.Get("/api/bureau", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex);
      ++recues;
      change.notify_all();
      // Waiting gives the mutex back, which lets the test take it in `attendre_une_verification`
      // and `liberer`. `libere` is never reset, so checks that come after the release are answered
      // at once.
      change.wait(lock, [this] { return libere; });
      res.set_content(R"({"logiciel": "solvane"})", "application/json");
    });
  }};
  // Runs before the members are destroyed, so a handler still held is let go before the HTTP
  // server is torn down, even when a test stops early.
  ~ServeurRetenu() { liberer(); }
  bool attendre_une_verification() {
    std::unique_lock lock(mutex);
    // The predicate reads the count, so a check received before this call is not missed. Answers
    // false if none comes within 10 seconds.
    return change.wait_for(lock, 10s, [this] { return recues > 0; });
  }
  void liberer() {
    std::lock_guard lock(mutex);
    libere = true;
    change.notify_all();
  }
  std::string racine() const { return http.url(); }
};

// Each test gets its own fixture, hence its own temporary home: an address saved by one test
// cannot change how the next one starts. Files that must be there at start-up are written before
// `lancer`.
class Selection : public ::testing::Test {
 protected:
  std::filesystem::path choix_personnel() const {
    return test_support::dossier_de_configuration(dossier) / "serveur.json";
  }

  // `delai` bounds how long a server check may take. Only the test of a silent server shortens it,
  // since it has to wait for the limit to pass.
  std::unique_ptr<Harness> lancer(std::chrono::milliseconds delai = 5s) {
    solvane::OptionsVerification verification;
    verification.delai = delai;
    auto h = test_support::lancer_client(dossier.path(), verification);
    EXPECT_TRUE(h->setup_result().ok());
    return h;
  }

  // What `infos` answers, asked of the command itself on the main thread: the probe serves
  // while principale shows the server too, whose pages the bridge refuses the command.
  Value infos(Harness& h) {
    // Starts as a failure, so a closed window is reported by the expectation below instead of
    // passing unnoticed. The lambda fills it by reference and it is read straight afterwards,
    // which relies on `run_on_main` returning only once the lambda has run.
    framework::Result<Value> r = framework::fail("principale is gone");
    h.run_on_main([&] {
      framework::App app = h.app();
      if (auto principale = app.window("principale")) {
        r = solvane::infos(app, framework::Invocation{"infos", Value::object(), *principale});
      }
    });
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : Value();
  }

  // The page shown is the last entry of the window's history. A missing window gives an empty
  // string, which equals none of the addresses the tests expect.
  static std::string courante(Harness& h, const std::string& label = "principale") {
    auto w = h.window(label);
    return w ? w->history.back() : "";
  }

  test_support::TemporaryHome dossier;
};

TEST_F(Selection, FirstLaunchShowsTheFormAndSavesACheckedAddress) {
  Serveur serveur;
  auto h = lancer();
  auto principale = h->window("principale");
  ASSERT_TRUE(principale);
  EXPECT_EQ(principale->history, std::vector<std::string>{"app://localhost/index.html"});
  EXPECT_EQ(principale->options.title, "Solvane");
  EXPECT_EQ(principale->options.inner_size.width, 1280);
  EXPECT_EQ(principale->options.inner_size.height, 820);
  ASSERT_TRUE(principale->options.min_inner_size);
  EXPECT_EQ(principale->options.min_inner_size->width, 900);
  EXPECT_EQ(principale->options.min_inner_size->height, 600);
  EXPECT_EQ(principale->options.main_frame_scripts, std::vector<std::string>{solvane::script_impression});

  // The start page reads it through the bridge.
  auto premier = h->invoke("principale", kLocale, "infos");
  ASSERT_TRUE(premier.ok()) << premier.error();
  // Compared as text, which also fixes the order of the keys and the explicit nulls. The raw
  // string is cut in two so that the version macro can be joined in between.
  EXPECT_EQ(premier->dump(), R"({"version":")" SOLVANE_VERSION_TEXTE
                             R"(","etat":"premier","serveur":null,"verrouille":false,"erreur":null})");
  EXPECT_EQ(serveur.verifications, 0) << "no start-up check without an address";

  // Typed in capitals, with a path, a query, a fragment and surrounding spaces.
  std::string saisie = "  HTTP://127.0.0.1:" + std::to_string(serveur.http.port()) + "/Chemin/page?x=1#f  ";
  auto r = h->invoke("principale", kLocale, "enregistrer_serveur", Value{{"adresse", saisie}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, Value(nullptr));
  // Saving and opening together cost a single check.
  EXPECT_EQ(serveur.verifications, 1);
  EXPECT_EQ(serveur.agent, "Solvane-Bureau/" SOLVANE_VERSION_TEXTE);
  EXPECT_EQ(read_file(choix_personnel()), "{\n  \"serveur\": \"" + serveur.racine() + "\"\n}");
  EXPECT_EQ(courante(*h), serveur.racine());
  // "connexion" is also the state once the server is open: it means an address is set and no error
  // is recorded.
  EXPECT_EQ(infos(*h)["etat"], "connexion");
  EXPECT_EQ(infos(*h)["serveur"], serveur.origine());
  // The same window label gets different rights according to the origin of its page: from the
  // server's origin, `imprimer` is granted and `infos` refused.
  framework::access::Caller page{"principale", false, serveur.origine(), ""};
  EXPECT_TRUE(h->app().access().check("imprimer", page).ok()) << "the server's pages may now print";
  EXPECT_FALSE(h->app().access().check("infos", page).ok());
}

TEST_F(Selection, ARefusedAddressChangesNothing) {
  Serveur serveur;
  serveur.statut = 404;
  auto h = lancer();
  struct {
    std::string saisie;
    std::string message;
  } const cas[] = {
      {"   ", "Indiquez l'adresse du serveur."},
      {"http://exemple.org", "L'adresse doit commencer par https://."},
      {serveur.racine(), "Ce serveur ne propose pas Solvane (réponse 404)."},
  };
  for (const auto& c : cas) {
    auto r = h->invoke("principale", kLocale, "enregistrer_serveur", Value{{"adresse", c.saisie}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.message);
  }
  EXPECT_FALSE(std::filesystem::exists(choix_personnel()));
  EXPECT_EQ(infos(*h)["etat"], "premier");
  EXPECT_EQ(courante(*h), "app://localhost/index.html");
}

TEST_F(Selection, AnUnreachableSavedServerIsRetried) {
  Serveur serveur;
  // Set before the launch, because the start-up check begins with the client and would otherwise
  // see the default 200.
  serveur.statut = 500;
  write_file(choix_personnel(), "{\"serveur\": \"" + serveur.racine() + "\"}");
  auto h = lancer();

  // The start-up check fails: the message is recorded and the page asked to redraw.
  ASSERT_TRUE(h->wait_until([&] {
    auto w = h->window("principale");
    return w && !w->scripts.empty();
  }));
  // One script exactly, so one redraw for one failure. Its `&&` makes it do nothing on a page that
  // has not defined `afficher`.
  EXPECT_EQ(h->window("principale")->scripts, std::vector<std::string>{"window.afficher && window.afficher()"});
  Value i = infos(*h);
  EXPECT_EQ(i["etat"], "injoignable");
  EXPECT_EQ(i["serveur"], serveur.origine());
  EXPECT_EQ(i["erreur"], "Ce serveur ne propose pas Solvane (réponse 500).");

  // A status other than the first 500, so that the message read below can only come from the retry
  // and not from the start-up check.
  serveur.statut = 502;
  auto echec = h->invoke("principale", kLocale, "reessayer");
  ASSERT_FALSE(echec.ok());
  EXPECT_EQ(echec.error(), "Ce serveur ne propose pas Solvane (réponse 502).");
  EXPECT_EQ(infos(*h)["erreur"], "Ce serveur ne propose pas Solvane (réponse 502).");

  serveur.statut = 200;
  ASSERT_TRUE(h->invoke("principale", kLocale, "reessayer").ok());
  EXPECT_EQ(infos(*h)["etat"], "connexion") << "the message is cleared";
  EXPECT_EQ(courante(*h), serveur.racine());
}

TEST_F(Selection, AServerThatAnswersIsOpenedAtStartUp) {
  Serveur serveur;
  write_file(choix_personnel(), "{\"serveur\": \"" + serveur.racine() + "\"}");
  auto h = lancer();
  // The start-up check runs in the background, so the opening has to be waited for. No script may
  // have been run by then: a redraw is asked only after a failure.
  ASSERT_TRUE(h->wait_until([&] { return courante(*h) == serveur.racine(); }));
  EXPECT_TRUE(h->window("principale")->scripts.empty());
  EXPECT_EQ(infos(*h)["etat"], "connexion");
}

TEST_F(Selection, ASilentServerShowsTheConnectionModeUntilTheLimit) {
  // Accepts the connection and never answers, so the check can end only by its time limit.
  test_support::RawServer muet("", test_support::RawServer::After::hold);
  write_file(choix_personnel(), "{\"serveur\": \"" + muet.url() + "\"}");
  auto h = lancer(1500ms);
  // Once the connection is seen, the check is under way, and the 1500 ms limit leaves time to read
  // the state before it expires.
  ASSERT_TRUE(muet.wait_for_connections(1, 10s));
  EXPECT_EQ(infos(*h)["etat"], "connexion") << "while the check runs";
  ASSERT_TRUE(h->wait_until([&] { return !h->window("principale")->scripts.empty(); }));
  EXPECT_EQ(infos(*h)["erreur"], "Le serveur ne répond pas (délai dépassé).");
}

TEST_F(Selection, LeavingAServerAsksFirstAndKeepsTheSavedFile) {
  Serveur serveur;
  write_file(choix_personnel(), "{\"serveur\": \"" + serveur.racine() + "\"}");
  const std::string fichier = read_file(choix_personnel());
  auto h = lancer();
  ASSERT_TRUE(h->wait_until([&] { return courante(*h) == serveur.racine(); }));

  // From the server's page, the menu: the page itself has no command for it.
  ASSERT_FALSE(h->invoke("principale", kLocale, "changer_de_serveur").ok());
  ASSERT_TRUE(h->choose_menu_item("changer-serveur")) << "answers before the user does";
  // Dialogs are numbered from the start of the harness and stay listed once answered: this one is
  // 0, the next is 1, and the content can still be read after the answer.
  ASSERT_TRUE(h->answer_dialog(0, false));
  auto d = h->dialogs()[0].content;
  EXPECT_EQ(d.title, "Changer de serveur");
  EXPECT_EQ(d.text, "Vous allez quitter ce serveur pour en indiquer un autre.");
  EXPECT_EQ(d.kind, framework::MessageKind::info);
  EXPECT_EQ(d.buttons.set, framework::MessageButtons::Set::ok_cancel_custom);
  EXPECT_EQ(d.buttons.first, "Changer d'adresse");
  EXPECT_EQ(d.buttons.second, "Annuler");
  EXPECT_EQ(infos(*h)["etat"], "connexion") << "cancelling changes nothing";

  ASSERT_TRUE(h->choose_menu_item("changer-serveur"));
  ASSERT_TRUE(h->answer_dialog(1, true));
  // The dialog's answer is acted on later, so the return to the start page is waited for before
  // the state is read.
  ASSERT_TRUE(h->wait_until([&] { return courante(*h) == "app://localhost/index.html"; }));
  EXPECT_EQ(infos(*h)["etat"], "premier");
  EXPECT_EQ(read_file(choix_personnel()), fichier) << "the saved address stays for the next start";

  // The retry uses the server held in memory, which leaving has cleared, and does not go back to
  // the file, although the address is still there.
  auto r = h->invoke("principale", kLocale, "reessayer");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Aucun serveur n'est configuré.");
}

TEST_F(Selection, AnImposedAddressCannotBeLeft) {
  Serveur serveur;
  // The address comes from the workstation's settings alone; no personal choice is written.
  write_file(dossier.path() / "poste.json",
             "{\"serveur\": \"" + serveur.racine() + "\", \"verrouillerServeur\": true}");
  auto h = lancer();
  ASSERT_TRUE(h->wait_until([&] { return courante(*h) == serveur.racine(); }));
  EXPECT_EQ(infos(*h)["verrouille"], true);

  // The menu item still responds, but its dialog has a single button: even answering it with true
  // leaves the server open.
  ASSERT_TRUE(h->choose_menu_item("changer-serveur"));
  ASSERT_TRUE(h->answer_dialog(0, true));
  auto d = h->dialogs()[0].content;
  EXPECT_EQ(d.title, "Solvane");
  EXPECT_EQ(d.text, "L'adresse du serveur est fixée par votre service informatique.");
  EXPECT_EQ(d.buttons.set, framework::MessageButtons::Set::ok_custom);
  EXPECT_EQ(d.buttons.first, "OK");
  EXPECT_EQ(infos(*h)["etat"], "connexion");
  EXPECT_EQ(courante(*h), serveur.racine());
}

TEST_F(Selection, EachOriginGetsOnePermissionNumberedInOrder) {
  Serveur a, b;
  auto h = lancer();
  auto app = h->app();
  auto& etat = app.state<solvane::Etat>();
  // The built-in grants come first; each server adds its own after them.
  const auto depart = static_cast<std::ptrdiff_t>(app.access().capability_identifiers().size());
  auto ouvrir = [&](const Serveur& s) {
    // The server is made current before it is opened, the order the application depends on to tell
    // a server still wanted from one left meanwhile.
    etat.remplacer_serveur(framework::Url::parse(s.racine()).value());
    return solvane::ouvrir_serveur(app, framework::Url::parse(s.racine()).value());
  };
  ASSERT_TRUE(ouvrir(a).ok());
  ASSERT_TRUE(ouvrir(b).ok());
  // Opening the first server again must reuse its permission, which is why two identifiers are
  // expected after three openings.
  ASSERT_TRUE(ouvrir(a).ok());
  auto ids = app.access().capability_identifiers();
  EXPECT_EQ(std::vector<std::string>(ids.begin() + depart, ids.end()), (std::vector<std::string>{"serveur-1", "serveur-2"}));

  // Two openings of a new origin at once still make one permission.
  Serveur c;
  // The results are ignored: only the number of permissions matters here, and the current server
  // is still `a`.
  std::thread t1([&] { (void)solvane::ouvrir_serveur(app, framework::Url::parse(c.racine()).value()); });
  std::thread t2([&] { (void)solvane::ouvrir_serveur(app, framework::Url::parse(c.racine()).value()); });
  t1.join();
  t2.join();
  ids = app.access().capability_identifiers();
  // One permission for each of `a`, `b` and `c`: with 2 built-in grants the total would be 5, and
  // a duplicate from the second thread would make it 6.
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(depart) + 3);
  EXPECT_EQ(ids.back(), "serveur-3");

  h->close_window("principale");
  auto r = solvane::ouvrir_serveur(app, framework::Url::parse(a.racine()).value());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Fenêtre introuvable.");
}

// Regression: a check that ended after the user had left its server opened that server
// anyway (in the default browser, since the policy no longer knew its origin).
TEST_F(Selection, AServerLeftDuringItsCheckIsNotOpenedAfterwards) {
  auto h = lancer();
  auto app = h->app();
  // Returns a copy, so a history kept in `avant` does not change when the window moves on.
  const auto historique = [&] { return h->window("principale")->history; };
  // Leaves the server through the dialog, and waits for the start page to come back.
  auto quitter = [&](std::size_t dialogue) {
    // The start page is already the last entry when leaving begins, so only a longer history
    // proves that it was loaded again.
    const std::size_t pages = historique().size();
    ASSERT_TRUE(h->invoke("principale", kLocale, "changer_de_serveur").ok());
    ASSERT_TRUE(h->answer_dialog(dialogue, true));
    ASSERT_TRUE(h->wait_until([&] { return h->window("principale")->history.size() > pages; }));
    EXPECT_EQ(historique().back(), "app://localhost/index.html");
    EXPECT_EQ(infos(*h)["etat"], "premier");
  };

  {
    SCOPED_TRACE("the start-up connection");
    ServeurRetenu serveur;
    const framework::Url adresse = framework::Url::parse(serveur.racine()).value();
    app.state<solvane::Etat>().remplacer_serveur(adresse);
    // On its own thread, because the call stays blocked on the held check while the test leaves
    // the server.
    std::thread connexion([&] { solvane::connexion_au_demarrage(app, adresse); });
    ASSERT_TRUE(serveur.attendre_une_verification());
    quitter(0);
    const auto avant = historique();
    serveur.liberer();
    // Joined before comparing, so the late answer has been fully dealt with and any page it opened
    // would be in the history.
    connexion.join();
    EXPECT_EQ(historique(), avant);
    EXPECT_EQ(h->opened_urls(), std::vector<std::string>{});
    EXPECT_EQ(infos(*h)["etat"], "premier");
  }
  {
    SCOPED_TRACE("a retry");
    ServeurRetenu serveur;
    app.state<solvane::Etat>().remplacer_serveur(framework::Url::parse(serveur.racine()).value());
    auto reessai = std::async(std::launch::async, [&] { return h->invoke("principale", kLocale, "reessayer"); });
    ASSERT_TRUE(serveur.attendre_une_verification());
    // The second dialog of this harness, the first having been used in the block above.
    quitter(1);
    const auto avant = historique();
    serveur.liberer();
    auto r = reessai.get();
    ASSERT_FALSE(r.ok());
    // The server did answer correctly, yet the retry fails, because its address was no longer the
    // current one when the check ended.
    EXPECT_EQ(r.error(), "Aucun serveur n'est configuré.");
    EXPECT_EQ(historique(), avant);
    EXPECT_EQ(h->opened_urls(), std::vector<std::string>{});
    // That failure goes back to the caller only; it is not recorded as an error for the start page
    // to show.
    EXPECT_EQ(infos(*h)["erreur"], Value(nullptr));
  }
}

}  // namespace
