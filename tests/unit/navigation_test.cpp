// What stays in a browsing window and what leaves it: the navigation and new-window
// handlers that every window gets, driven on the in-memory backend as the web view would
// drive them, with the system opener recorded.
#include "fenetres/navigation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "etat/etat.hpp"
#include "fenetres/autorisations.hpp"
#include "fenetres/fenetres.hpp"
#include "framework/testing/harness.hpp"

namespace {

using framework::testing::Harness;

std::optional<framework::Url> url(const char* texte) {
  if (!texte) return std::nullopt;
  auto r = framework::Url::parse(texte);
  EXPECT_TRUE(r.ok()) << texte;
  return *r;
}

// The application as the set-up step leaves it: `Etat` and `principale` on the start page.
std::unique_ptr<Harness> lancer(solvane::ValeursInitiales depart = {}) {
  framework::AppBuilder builder{framework::Context{}};
  builder.opener().setup([depart](framework::App& app) -> framework::Result<void> {
    app.manage(std::make_shared<solvane::Etat>(depart));
    auto principale = solvane::construire_fenetre(app, solvane::kPrincipale, framework::WindowUrl::app("index.html"));
    if (!principale) return principale.failure();
    return framework::success();
  });
  auto h = std::make_unique<Harness>(std::move(builder));
  EXPECT_TRUE(h->setup_result().ok());
  return h;
}

void changer_de_serveur(Harness& h, const char* serveur) {
  h.app().state<solvane::Etat>().remplacer_serveur(url(serveur));
}

// The configured address has a path on purpose: only scheme, host and port count.
constexpr const char* kServeur = "https://exemple.fr/solvane/";

TEST(PolitiqueDeNavigation, KeepsLocalContentAndTheServerAndSendsWebMailAndPhoneOutside) {
  struct Cas {
    const char* serveur;  // current server, or none
    const char* adresse;
    bool reste;
    const char* ouverte;  // what the system opener receives, if anything
  };
  const Cas cas[] = {
      // The server's origin, whatever the path.
      {kServeur, "https://exemple.fr/solvane/planning", true, nullptr},
      {kServeur, "https://exemple.fr/ailleurs/page?x=1#haut", true, nullptr},
      {kServeur, "https://exemple.fr:443/solvane/", true, nullptr},
      {kServeur, "https://EXEMPLE.fr./solvane/", false, "https://exemple.fr./solvane/"},
      {kServeur, "https://EXEMPLE.FR/", true, nullptr},
      // The server's host under another scheme or port, a sub-domain, another site.
      {kServeur, "http://exemple.fr/solvane/", false, "http://exemple.fr/solvane/"},
      {kServeur, "https://exemple.fr:8443/solvane/", false, "https://exemple.fr:8443/solvane/"},
      {kServeur, "https://www.exemple.fr/", false, "https://www.exemple.fr/"},
      {kServeur, "https://autre.example.org/page", false, "https://autre.example.org/page"},
      {kServeur, "wss://exemple.fr/flux", false, nullptr},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/page", true, nullptr},
      {"http://127.0.0.1:8080/", "http://localhost:8080/page", false, "http://localhost:8080/page"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1/page", false, "http://127.0.0.1/page"},
      {"http://127.0.0.1:80/", "http://127.0.0.1/page", true, nullptr},
      // Mail and telephone go to their applications; the page stays.
      {kServeur, "mailto:accueil@exemple.fr?subject=Bonjour", false, "mailto:accueil@exemple.fr?subject=Bonjour"},
      {kServeur, "tel:+33123456789", false, "tel:+33123456789"},
      // Schemes that lead nowhere: refused, nothing opened.
      {kServeur, "file:///etc/passwd", false, nullptr},
      {kServeur, "ftp://exemple.fr/", false, nullptr},
      {kServeur, "solvane-interne:ouvrir?x=1", false, nullptr},
      {kServeur, "javascript:alert(1)", false, nullptr},
      // Content the page makes itself, and the local content.
      {kServeur, "data:text/html,<p>bonjour</p>", true, nullptr},
      {kServeur, "blob:https://exemple.fr/6f1c0e1a-0d5e-4a8c-9a57-0b3b8f2a11c4", true, nullptr},
      {kServeur, "blob:null/6f1c0e1a-0d5e-4a8c-9a57-0b3b8f2a11c4", true, nullptr},
      {kServeur, "about:blank", true, nullptr},
      {kServeur, "about:srcdoc", true, nullptr},
      {kServeur, "app://localhost/index.html", true, nullptr},
      // Regression: the local host name on http(s) counted as local content, so whatever
      // listened at app.localhost, on any port, stayed in the window.
      {kServeur, "http://app.localhost/index.html", false, "http://app.localhost/index.html"},
      {kServeur, "https://app.localhost/accueil.js", false, "https://app.localhost/accueil.js"},
      {kServeur, "http://app.localhost:8808/", false, "http://app.localhost:8808/"},
      {kServeur, "app://autre/index.html", false, nullptr},
      // Regression: the local host name under any other scheme was let in.
      {kServeur, "file://app.localhost/etc/passwd", false, nullptr},
      {kServeur, "ftp://app.localhost/pub/", false, nullptr},
      {kServeur, "ws://app.localhost/flux", false, nullptr},
      {kServeur, "solvane-interne://app.localhost/x", false, nullptr},
      // No current server: every web address leaves, the local content stays.
      {nullptr, "https://exemple.fr/solvane/", false, "https://exemple.fr/solvane/"},
      {nullptr, "app://localhost/index.html", true, nullptr},
      {nullptr, "data:text/plain,x", true, nullptr},
      {nullptr, "about:blank", true, nullptr},
      // The server is read at every decision: the previous one is now outside.
      {"https://nouveau.exemple.fr/", "https://exemple.fr/solvane/", false, "https://exemple.fr/solvane/"},
      {"https://nouveau.exemple.fr/", "https://nouveau.exemple.fr/accueil", true, nullptr},
  };

  auto h = lancer();
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::string(c.adresse) + " with server " + (c.serveur ? c.serveur : "none"));
    changer_de_serveur(*h, c.serveur);
    const std::size_t avant = h->opened_urls().size();
    EXPECT_EQ(h->request_navigation("principale", c.adresse), c.reste);
    const std::vector<std::string> ouvertes = h->opened_urls();
    const std::vector<std::string> nouvelles(ouvertes.begin() + static_cast<std::ptrdiff_t>(avant), ouvertes.end());
    EXPECT_EQ(nouvelles, c.ouverte ? std::vector<std::string>{c.ouverte} : std::vector<std::string>{});
  }
  EXPECT_EQ(h->labels(), std::vector<std::string>{"principale"}) << "a navigation never opens a window";
}

TEST(PolitiqueDeNavigation, NewWindowRequestsOfTheServerGetANumberedWindowTheRestLeaves) {
  struct Cas {
    const char* adresse;
    bool fenetre;         // a secondary window opens on it
    const char* ouverte;  // what the system opener receives, if anything
  };
  const Cas cas[] = {
      {"https://exemple.fr/solvane/fiche?id=4", true, nullptr},
      {"https://exemple.fr:443/autre", true, nullptr},
      {"blob:https://exemple.fr/6f1c0e1a-0d5e-4a8c-9a57-0b3b8f2a11c4", true, nullptr},
      {"https://autre.example.org/", false, "https://autre.example.org/"},
      {"http://exemple.fr/solvane/", false, "http://exemple.fr/solvane/"},
      {"mailto:accueil@exemple.fr", false, "mailto:accueil@exemple.fr"},
      {"tel:+33123456789", false, "tel:+33123456789"},
      // Neither the server nor one of the opener's schemes: nothing at all.
      {"about:blank", false, nullptr},
      {"data:text/html,<p>x</p>", false, nullptr},
      {"blob:null/6f1c0e1a-0d5e-4a8c-9a57-0b3b8f2a11c4", false, nullptr},
      {"app://localhost/index.html", false, nullptr},
      {"file:///tmp/x.html", false, nullptr},
  };

  auto h = lancer();
  changer_de_serveur(*h, kServeur);
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.adresse);
    const std::uint64_t numero = h->app().state<solvane::Etat>().compteur_fenetres.load();
    const std::size_t fenetres = h->labels().size();
    const std::size_t ouvertes = h->opened_urls().size();
    h->request_new_window("principale", c.adresse);
    if (c.fenetre) {
      const std::string label = "fenetre-" + std::to_string(numero);
      ASSERT_TRUE(h->wait_until([&] { return h->window(label).has_value(); })) << "no window " << label;
      auto w = h->window(label);
      EXPECT_EQ(w->history, std::vector<std::string>{url(c.adresse)->href()});
      EXPECT_EQ(w->options.title, "Solvane");
      EXPECT_EQ(w->options.inner_size.width, 1280);
      EXPECT_EQ(w->options.inner_size.height, 820);
      EXPECT_TRUE(w->options.on_navigation && w->options.on_new_window) << "the same policy in every window";
      EXPECT_EQ(h->app().state<solvane::Etat>().compteur_fenetres.load(), numero + 1);
      EXPECT_EQ(h->labels().size(), fenetres + 1);
    } else {
      EXPECT_EQ(h->labels().size(), fenetres);
    }
    const std::vector<std::string> toutes = h->opened_urls();
    const std::vector<std::string> nouvelles(toutes.begin() + static_cast<std::ptrdiff_t>(ouvertes), toutes.end());
    EXPECT_EQ(nouvelles, c.ouverte ? std::vector<std::string>{c.ouverte} : std::vector<std::string>{});
  }
  EXPECT_EQ(h->window("principale")->history, std::vector<std::string>{"app://localhost/index.html"})
      << "the asking window stays where it was";

  // A last window, built after every refused request was answered: had one of them
  // started a build, it would have taken a number or added a window.
  const std::uint64_t numero = h->app().state<solvane::Etat>().compteur_fenetres.load();
  h->request_new_window("principale", "https://exemple.fr/fin");
  ASSERT_TRUE(h->wait_until([&] { return h->window("fenetre-" + std::to_string(numero)).has_value(); }));
  EXPECT_EQ(h->labels().size(), 5u) << "principale, the three windows of the table and the last one";
  EXPECT_EQ(h->app().state<solvane::Etat>().compteur_fenetres.load(), numero + 1);
}

// The organisation's identity provider, from the workstation file, takes the sign-in;
// everything around it keeps the default rule.
TEST(PolitiqueDeNavigation, TheSignInOriginsStayInsideWithNothingGrantedAndTheirLinksLeave) {
  solvane::ValeursInitiales depart;
  for (const char* origine : {"https://connexion.example.org", "http://localhost:9000"}) {
    depart.origines_connexion.push_back(url(origine)->origin());
  }
  struct Cas {
    const char* serveur;
    const char* adresse;
    bool reste;
  };
  const Cas cas[] = {
      {kServeur, "https://connexion.example.org/saml/sso?SAMLRequest=x", true},
      {kServeur, "https://connexion.example.org:443/", true},
      {kServeur, "http://localhost:9000/login", true},
      // Back to the server after the form, as a redirect or a post.
      {kServeur, "https://exemple.fr/solvane/retour", true},
      // Only the origins themselves: not their scheme, port or sub-domains.
      {kServeur, "http://connexion.example.org/", false},
      {kServeur, "https://connexion.example.org:8443/", false},
      {kServeur, "https://aide.connexion.example.org/", false},
      {kServeur, "http://localhost:9001/login", false},
      // A link on the provider's page to a third site.
      {kServeur, "https://aide.example.com/mot-de-passe", false},
      // Without a current server there is no sign-in to take part in.
      {nullptr, "https://connexion.example.org/saml/sso", false},
  };
  auto h = lancer(depart);
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::string(c.adresse) + " with server " + (c.serveur ? c.serveur : "none"));
    changer_de_serveur(*h, c.serveur);
    const std::size_t avant = h->opened_urls().size();
    EXPECT_EQ(h->request_navigation("principale", c.adresse), c.reste);
    EXPECT_EQ(h->opened_urls().size(), avant + (c.reste ? 0 : 1)) << "what leaves goes to the browser";
  }

  changer_de_serveur(*h, kServeur);
  const std::size_t fenetres = h->labels().size();
  h->request_new_window("principale", "https://connexion.example.org/fenetre");
  EXPECT_EQ(h->opened_urls().back(), "https://connexion.example.org/fenetre") << "no window of ours for the provider";
  EXPECT_EQ(h->labels().size(), fenetres);

  const framework::App app = h->app();
  EXPECT_FALSE(solvane::decider_autorisation(app, {framework::Permission::notifications,
                                                   url("https://connexion.example.org/")}));
  EXPECT_TRUE(solvane::decider_autorisation(app, {framework::Permission::notifications, url("https://exemple.fr/")}));
}

TEST(PolitiqueDeNavigation, WindowNumbersAreNeverReusedAndSecondaryWindowsApplyThePolicy) {
  auto h = lancer();
  changer_de_serveur(*h, kServeur);
  const std::uint64_t premier = h->app().state<solvane::Etat>().compteur_fenetres.load();
  const std::string a = "fenetre-" + std::to_string(premier);
  const std::string b = "fenetre-" + std::to_string(premier + 1);
  const std::string c = "fenetre-" + std::to_string(premier + 2);

  h->request_new_window("principale", "https://exemple.fr/a");
  ASSERT_TRUE(h->wait_until([&] { return h->window(a).has_value(); }));
  // A secondary window asks for its own new window, then the first one closes.
  h->request_new_window(a, "https://exemple.fr/b");
  ASSERT_TRUE(h->wait_until([&] { return h->window(b).has_value(); }));
  h->close_window(a);
  h->request_new_window("principale", "https://exemple.fr/c");
  ASSERT_TRUE(h->wait_until([&] { return h->window(c).has_value(); }));
  EXPECT_EQ(h->labels(), (std::vector<std::string>{"principale", b, c}));

  EXPECT_TRUE(h->request_navigation(b, "https://exemple.fr/suite"));
  EXPECT_FALSE(h->request_navigation(b, "https://autre.example.org/"));
  EXPECT_EQ(h->opened_urls(), std::vector<std::string>{"https://autre.example.org/"});
}

TEST(PolitiqueDeNavigation, SimultaneousRequestsGetDistinctNumbers) {
  auto h = lancer();
  changer_de_serveur(*h, kServeur);
  const std::uint64_t premier = h->app().state<solvane::Etat>().compteur_fenetres.load();
  // Several requests answered in one go on the main thread: their windows are built
  // concurrently on the runtime.
  h->run_on_main([&] {
    framework::App app = h->app();
    for (int i = 0; i < 8; ++i) solvane::traiter_nouvelle_fenetre(app, *url("https://exemple.fr/liste"));
  });
  ASSERT_TRUE(h->wait_until([&] { return h->labels().size() == 9; }));
  std::vector<std::string> attendues{"principale"};
  for (std::uint64_t n = premier; n < premier + 8; ++n) attendues.push_back("fenetre-" + std::to_string(n));
  std::vector<std::string> labels = h->labels();
  std::sort(labels.begin() + 1, labels.end());
  std::sort(attendues.begin() + 1, attendues.end());
  EXPECT_EQ(labels, attendues);
}

}  // namespace
