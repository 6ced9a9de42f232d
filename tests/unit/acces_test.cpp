// Which page may invoke which command, with the built-in configuration as the program
// materialises it and the run-time grant of a server origin.
#include <gtest/gtest.h>

#include <string>

#include "config/commandes.hpp"
#include "config/version.hpp"
#include "demarrage/configuration.hpp"

namespace {

using framework::access::Caller;
using framework::access::Capability;
using framework::access::matches_pattern;

// The local pages, from the table of commands.
const std::string kAccueil(solvane::commandes::kDocumentsPageLocale[0]);
const std::string kIncident(solvane::commandes::kDocumentsPageIncident[0]);

Caller locale(std::string label, std::string page = kAccueil) {
  return Caller{std::move(label), true, "app://localhost", std::move(page)};
}
Caller distante(std::string label, std::string origin) { return Caller{std::move(label), false, std::move(origin), ""}; }

// The capability that opening a server grants to its origin.
Capability autorisation_serveur(int n, const std::string& origine) {
  return Capability{"serveur-" + std::to_string(n), {"principale", "fenetre-*"}, false, {}, {origine + "/*"},
                    {"allow-imprimer"}};
}

struct Cas {
  Caller appelant;
  const char* commande;
  bool autorise;
};

void verifier(const framework::access::Rules& regles, const std::vector<Cas>& cas, const char* moment) {
  for (const Cas& c : cas) {
    auto r = regles.check(c.commande, c.appelant);
    EXPECT_EQ(r.ok(), c.autorise) << moment << ": " << c.commande << " from " << c.appelant.origin << " in "
                                  << c.appelant.window_label;
  }
}

TEST(ReglesDAcces, ResultingAccessByCaller) {
  auto configuration = solvane::materialiser_configuration();
  ASSERT_TRUE(configuration.ok()) << configuration.error();
  auto& regles = *configuration->access;
  const std::string serveur = "https://reservations.example.org";

  const std::vector<Cas> toujours = {
      // The start page in the main window: the four selection commands and the core queries.
      {locale("principale"), "infos", true},
      {locale("principale"), "enregistrer_serveur", true},
      {locale("principale"), "reessayer", true},
      {locale("principale"), "changer_de_serveur", true},
      {locale("principale"), "core.app.version", true},
      {locale("principale"), "core.window.is_focused", true},
      {locale("principale"), "imprimer", false},
      // The failure page's command is granted at set-up, and to that page only.
      {locale("principale"), "reprendre", false},
      // The start page's commands are its own: not the failure page's, nor any other local page's.
      {locale("principale", kIncident), "infos", false},
      {locale("principale", kIncident), "enregistrer_serveur", false},
      {locale("principale", kIncident), "reessayer", false},
      {locale("principale", kIncident), "core.app.version", false},
      {locale("principale", "/autre.html"), "infos", false},
      {locale("principale", kAccueil + "/"), "infos", false},
      {locale("principale", ""), "infos", false},
      // No page may reach the services.
      {locale("principale"), "dialog.message", false},
      {locale("principale"), "notification.notify", false},
      {locale("principale"), "opener.open_url", false},
      {locale("principale"), "updater.check", false},
      {locale("principale"), "window_state.save", false},
      {locale("principale"), "inconnue", false},
      // Local content anywhere else may invoke nothing.
      {locale("fenetre-1"), "infos", false},
      {locale("fenetre-1"), "core.app.version", false},
      {locale("principale-2"), "infos", false},
      // Server pages never get the selection commands.
      {distante("principale", serveur), "infos", false},
      {distante("principale", serveur), "enregistrer_serveur", false},
      {distante("principale", "null"), "infos", false},
  };
  verifier(regles, toujours, "before the grant");
  verifier(regles,
           {{distante("principale", serveur), "imprimer", false}, {distante("fenetre-1", serveur), "imprimer", false}},
           "before the grant");

  ASSERT_TRUE(regles.add_capability(autorisation_serveur(1, serveur)).ok());
  verifier(regles, toujours, "after the grant");
  verifier(regles,
           {
               {distante("principale", serveur), "imprimer", true},
               {distante("fenetre-1", serveur), "imprimer", true},
               {distante("fenetre-42", serveur), "imprimer", true},
               {distante("autre", serveur), "imprimer", false},
               {distante("fenetre-1", serveur), "dialog.message", false},
               {distante("principale", "http://reservations.example.org"), "imprimer", false},
               {distante("principale", serveur + ":8443"), "imprimer", false},
               {distante("principale", "https://reservations.example.org.evil.test"), "imprimer", false},
               {distante("principale", "https://evil.test"), "imprimer", false},
               {distante("principale", "null"), "imprimer", false},
               // The grant is for remote pages only: the start page still cannot print.
               {locale("principale"), "imprimer", false},
           },
           "after the grant");
}

// The manifest the build writes from the table of commands: each command has its allow and
// its deny permission, and no page is granted it before its capability says so.
TEST(ReglesDAcces, EachCommandOfTheTableHasItsPermissions) {
  for (const auto& commande : solvane::commandes::kCommandes) {
    const std::string nom(commande.nom);
    SCOPED_TRACE(nom);
    auto configuration = solvane::materialiser_configuration();
    ASSERT_TRUE(configuration.ok()) << configuration.error();
    auto& regles = *configuration->access;
    ASSERT_FALSE(regles.check(nom, locale("essai")).ok());
    ASSERT_TRUE(regles.add_capability({"essai", {"essai"}, true, {kAccueil}, {}, {std::string(commande.permission)}}).ok());
    EXPECT_TRUE(regles.check(nom, locale("essai")).ok());
    EXPECT_FALSE(regles.check(nom, locale("autre")).ok());
    EXPECT_FALSE(regles.check(nom, locale("essai", kIncident)).ok());
    const std::string refus = "deny-" + std::string(commande.permission).substr(std::string("allow-").size());
    ASSERT_TRUE(regles.add_capability({"refus", {"essai"}, true, {kAccueil}, {}, {refus}}).ok());
    EXPECT_FALSE(regles.check(nom, locale("essai")).ok());
  }
}

TEST(ReglesDAcces, DenyWinsAndCapabilitiesAreChecked) {
  auto configuration = solvane::materialiser_configuration();
  ASSERT_TRUE(configuration.ok()) << configuration.error();
  auto& regles = *configuration->access;
  const std::string serveur = "https://a.example";
  ASSERT_TRUE(regles.add_capability(autorisation_serveur(1, serveur)).ok());
  EXPECT_FALSE(regles.add_capability(autorisation_serveur(1, serveur)).ok()) << "identifier taken";
  EXPECT_FALSE(regles.add_capability({"x", {"principale"}, false, {}, {"https://b.example/*"}, {"allow-inexistante"}}).ok())
      << "unknown permission";
  EXPECT_FALSE(regles.add_capability({"y", {"principale"}, true, {}, {}, {"allow-infos"}}).ok())
      << "a local capability that names no page";
  EXPECT_FALSE(regles.check("imprimer", distante("principale", "https://b.example")).ok())
      << "a refused capability grants nothing";

  ASSERT_TRUE(regles.add_capability({"refus", {"fenetre-*"}, false, {}, {serveur + "/*"}, {"deny-imprimer"}}).ok());
  EXPECT_TRUE(regles.check("imprimer", distante("principale", serveur)).ok());
  auto refus = regles.check("imprimer", distante("fenetre-2", serveur));
  ASSERT_FALSE(refus.ok());
  EXPECT_NE(refus.error().find("imprimer"), std::string::npos);
}

TEST(ReglesDAcces, PatternMatching) {
  struct {
    const char* pattern;
    const char* text;
    bool match;
  } const cas[] = {
      {"fenetre-*", "fenetre-1", true},     {"fenetre-*", "fenetre-", true},
      {"fenetre-*", "fenetre", false},      {"fenetre-*", "xfenetre-1", false},
      {"principale", "principale", true},   {"principale", "principale2", false},
      {"*", "", true},                      {"https://h/*", "https://h/", true},
      {"https://h/*", "https://h.evil/", false}, {"a*b*c", "a-b-b-c", true},
      {"a*b*c", "a-b-b-", false},           {"**", "x", true},
  };
  for (const auto& c : cas) EXPECT_EQ(matches_pattern(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

TEST(ConfigurationIntegree, IdentityPolicyAndStartPage) {
  auto configuration = solvane::materialiser_configuration();
  ASSERT_TRUE(configuration.ok()) << configuration.error();
  const auto& c = *configuration;
  EXPECT_EQ(c.package.product_name, "Solvane");
  EXPECT_EQ(c.package.package_name, "solvane");
  EXPECT_EQ(c.package.version, SOLVANE_VERSION_TEXTE);
  EXPECT_EQ(c.package.author, "Quorvex");
  EXPECT_EQ(c.package.description, "Solvane : application de bureau");
  EXPECT_EQ(c.identifier, SOLVANE_IDENTIFIANT);

  // The policy: five directives in order, with the script's hash source added to script-src,
  // then frame-ancestors: the start page is never shown inside another page (regression:
  // a server page could frame it and reach its commands).
  const std::string& csp = c.content_security_policy;
  const std::string debut = "default-src 'self'; script-src 'self' 'sha256-";
  ASSERT_EQ(csp.substr(0, debut.size()), debut) << csp;
  const auto fin_hash = csp.find('\'', debut.size());
  EXPECT_EQ(fin_hash - debut.size(), 44u) << "44 Base64 characters";
  EXPECT_EQ(csp.substr(fin_hash),
            "'; style-src 'self'; img-src 'self' data:; connect-src ipc:; frame-ancestors 'none'");

  for (const char* chemin : {"/index.html", "/accueil.js", "/style.css", "/logo.svg"}) {
    auto fichier = c.assets.get(chemin);
    ASSERT_TRUE(fichier.has_value()) << chemin;
    EXPECT_FALSE(fichier->bytes.empty()) << chemin;
  }
  EXPECT_TRUE(c.assets.get("/index.html")->is_html);
  EXPECT_NE(c.assets.get("/index.html")->bytes.find("<main class=\"carte\">"), std::string::npos);
  EXPECT_FALSE(c.assets.get("/absent.html").has_value());
  EXPECT_FALSE(c.assets.get("index.html").has_value()) << "paths are absolute";

  ASSERT_TRUE(c.updater.contains("pubkey"));
  EXPECT_EQ(c.updater["pubkey"].get<std::string>().size(), 152u);
  EXPECT_EQ(c.updater["requireSignedVersion"], true);
  EXPECT_EQ(c.window_icon_png.substr(1, 3), "PNG");
}

}  // namespace
