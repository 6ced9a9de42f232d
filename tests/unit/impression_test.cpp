// Printing from pages and the window the menu acts on, with the application assembled as
// the program assembles it, on the in-memory backend.
#include "fenetres/impression.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "client.hpp"
#include "etat/etat.hpp"
#include "fenetres/navigation.hpp"
#include "framework/testing/harness.hpp"
#include "serveur/selection.hpp"
#include "temp_dir.hpp"

namespace {

using framework::testing::Harness;

constexpr const char* kServeur = "https://exemple.fr/";
constexpr const char* kOrigineServeur = "https://exemple.fr";

class Impression : public ::testing::Test {
 protected:
  void SetUp() override {
    // No settings file anywhere: the program starts on the start page with no server.
    h = test_support::lancer_client(dossier.path());
    ASSERT_TRUE(h->setup_result().ok());
  }

  // What choosing the server does: it becomes current and its pages may print.
  void ouvrir_le_serveur() {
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

  int impressions(const std::string& label) {
    auto w = h->window(label);
    return w ? w->prints : -1;
  }

  test_support::TemporaryHome dossier;
  std::unique_ptr<Harness> h;
};

TEST_F(Impression, APagePrintsItsOwnWindowOnlyWhenItsServerWasGranted) {
  // The start page may not print, and neither may the server before it is opened.
  auto refusee = h->invoke("principale", "app://localhost", "imprimer");
  EXPECT_FALSE(refusee.ok());
  EXPECT_FALSE(h->invoke("principale", kOrigineServeur, "imprimer").ok());
  EXPECT_EQ(impressions("principale"), 0);

  ouvrir_le_serveur();
  const std::string secondaire = ouvrir_une_fenetre();
  h->focus_window("principale");

  struct Cas {
    const char* fenetre;  // the window of the calling page ("" for the secondary one)
    const char* origine;
    bool imprime;
  };
  const Cas cas[] = {
      {"principale", kOrigineServeur, true},
      {"", kOrigineServeur, true},  // even though principale has the focus
      {"", "app://localhost", false},
      {"principale", "https://autre.example.org", false},
      {"principale", "http://exemple.fr", false},
  };
  for (const Cas& c : cas) {
    const std::string label = *c.fenetre ? c.fenetre : secondaire;
    SCOPED_TRACE(label + " from " + c.origine);
    const int principale = impressions("principale");
    const int autre = impressions(secondaire);
    auto r = h->invoke(label, c.origine, "imprimer");
    EXPECT_EQ(r.ok(), c.imprime) << (r.ok() ? "" : r.error());
    if (r.ok()) {
      EXPECT_EQ(*r, framework::json::Value(nullptr));
    }
    EXPECT_EQ(impressions("principale"), principale + (c.imprime && label == "principale" ? 1 : 0));
    EXPECT_EQ(impressions(secondaire), autre + (c.imprime && label == secondaire ? 1 : 0));
  }
}

TEST_F(Impression, APrintFromAWindowThatHasJustClosedFailsWithTheFrameworksText) {
  ouvrir_le_serveur();
  const std::string secondaire = ouvrir_une_fenetre();
  h->close_window(secondaire);
  auto r = h->invoke(secondaire, kOrigineServeur, "imprimer");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "window not found: " + secondaire);
}

TEST_F(Impression, TheTargetIsTheFocusedWindowElseTheMainOneElseNone) {
  ouvrir_le_serveur();
  const std::string secondaire = ouvrir_une_fenetre();
  auto cible = [&] {
    auto f = solvane::fenetre_cible(h->app());
    return f ? f->label() : std::string("none");
  };

  struct Cas {
    const char* focalisee;  // "" for none, "*" for the secondary window
    bool fermer_principale;
    const char* attendue;   // "*" for the secondary window
  };
  const Cas cas[] = {
      {"*", false, "*"},
      {"principale", false, "principale"},
      {"", false, "principale"},
      {"*", true, "*"},
      {"", true, "none"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::string("focus on '") + c.focalisee + "'" + (c.fermer_principale ? ", principale closed" : ""));
    if (c.fermer_principale && h->window("principale")) h->close_window("principale");
    h->focus_window(std::string(c.focalisee) == "*" ? secondaire : c.focalisee);
    EXPECT_EQ(cible(), std::string(c.attendue) == "*" ? secondaire : c.attendue);
  }
}

}  // namespace
