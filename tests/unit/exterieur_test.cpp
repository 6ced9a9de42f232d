// Opening outside: only web, mail and telephone addresses reach the system opener, whole.
#include <gtest/gtest.h>

#include "fenetres/exterieur.hpp"
#include "framework/testing/harness.hpp"

namespace {

using framework::testing::Harness;

TEST(OuvrirALExterieur, OnlyWebMailAndTelephoneAddressesReachTheOpener) {
  struct Cas {
    const char* adresse;
    const char* ouverte;  // what the opener receives; nullptr: nothing
  };
  const Cas cas[] = {
      {"https://example.org/chemin?q=1#haut", "https://example.org/chemin?q=1#haut"},
      {"http://exemple.test:8080/", "http://exemple.test:8080/"},
      {"HTTPS://EXAMPLE.ORG/", "https://example.org/"},
      {"mailto:secretariat@example.org?subject=Bonjour", "mailto:secretariat@example.org?subject=Bonjour"},
      {"tel:+33123456789", "tel:+33123456789"},
      {"file:///etc/passwd", nullptr},
      {"ftp://ftp.example.org/fichier", nullptr},
      {"solvane-interne:ouvrir", nullptr},
      {"javascript:alert(1)", nullptr},
      {"data:text/html,<p>x</p>", nullptr},
      {"app://localhost/index.html", nullptr},
      {"about:blank", nullptr},
      {"https+x://example.org/", nullptr},
      {"telnet://example.org/", nullptr},
  };
  framework::AppBuilder builder(framework::Context{});
  builder.opener();
  Harness h(std::move(builder));
  framework::App app = h.app();
  std::vector<std::string> attendues;
  for (const Cas& c : cas) {
    auto url = framework::Url::parse(c.adresse);
    ASSERT_TRUE(url.ok()) << c.adresse;
    solvane::ouvrir_a_l_exterieur(app, *url);
    if (c.ouverte) attendues.emplace_back(c.ouverte);
    EXPECT_EQ(h.opened_urls(), attendues) << c.adresse;
  }
}

}  // namespace
