// The window state service: its file, the way back onto a monitor, and whole runs of the
// application on the in-memory backend that move and resize windows, end, and start again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>
#include <utility>

#include "client.hpp"
#include "fenetres/fenetres.hpp"
#include "files.hpp"
#include "framework/testing/harness.hpp"
#include "temp_dir.hpp"
#include "window_state_file.hpp"

namespace {

using framework::detail::bring_onto_a_monitor;
using framework::detail::parse_window_states;
using framework::detail::Rect;
using framework::detail::serialise_window_states;
using framework::detail::WindowState;
using framework::detail::WindowStates;
using framework::testing::Harness;
using framework::testing::WindowRecord;

std::string entree(const std::string& champs) { return R"({"principale": {)" + champs + "}}"; }

// The fields of a complete entry, in order; a case changes or leaves out one of them.
const std::pair<const char*, const char*> kChamps[] = {
    {"x", "10"},          {"y", "-20"},        {"width", "900"},       {"height", "700"},
    {"maximized", "true"}, {"visible", "true"}, {"decorated", "false"}, {"fullscreen", "false"},
};

// The complete fields with `champ` set to `valeur`, or left out when `valeur` is null.
std::string champs_avec(std::string_view champ = {}, const char* valeur = nullptr) {
  std::string texte;
  for (const auto& [nom, defaut] : kChamps) {
    const char* v = nom == champ ? valeur : defaut;
    if (v == nullptr) continue;
    if (!texte.empty()) texte += ", ";
    texte += '"' + std::string(nom) + "\": " + v;
  }
  return texte;
}
const std::string kChampsComplets = champs_avec();

TEST(WindowStateFile, ReadsOnlyAWellFormedFile) {
  struct Cas {
    const char* nom;
    std::string texte;
    bool valide;
  };
  const Cas cas[] = {
      {"every field", entree(kChampsComplets), true},
      {"no window at all", "{}", true},
      {"unknown fields are ignored", entree(kChampsComplets + R"(, "zoom": 2)"), true},
      {"not JSON", "principale 10 20", false},
      {"truncated", entree(kChampsComplets).substr(0, 40), false},
      {"an array", "[]", false},
      {"an entry that is not an object", R"({"principale": 3})", false},
      {"a missing field", entree(champs_avec("fullscreen", nullptr)), false},
      {"a position that is not an integer", entree(champs_avec("x", "10.5")), false},
      {"a flag that is a string", entree(champs_avec("maximized", R"("true")")), false},
      {"a null flag", entree(champs_avec("maximized", "null")), false},
      {"a zero width", entree(champs_avec("width", "0")), false},
      {"a height larger than any window", entree(champs_avec("height", "40000")), false},
      {"a position beyond the integers", entree(champs_avec("x", "3000000000")), false},
      {"a label given twice", R"({"a": {}, "a": {}})", false},
  };
  for (const Cas& c : cas) {
    auto lu = parse_window_states(c.texte);
    EXPECT_EQ(lu.ok(), c.valide) << c.nom;
  }

  auto lu = parse_window_states(entree(kChampsComplets));
  ASSERT_TRUE(lu.ok());
  const WindowState& s = lu->at("principale");
  EXPECT_EQ(s.frame.x, 10);
  EXPECT_EQ(s.frame.y, -20);
  EXPECT_EQ(s.frame.width, 900);
  EXPECT_EQ(s.frame.height, 700);
  EXPECT_TRUE(s.maximized);
  EXPECT_TRUE(s.visible);
  EXPECT_FALSE(s.decorated);
  EXPECT_FALSE(s.fullscreen);
}

TEST(WindowStateFile, WhatIsWrittenReadsBackTheSame) {
  WindowStates etats;
  etats["principale"] = {{-1920, 40, 1280, 820}, false, true, true, false};
  etats["fenetre-2"] = {{0, 0, 1, 32767}, true, false, false, true};
  etats["étiquette \"rare\""] = {{7, 8, 900, 600}, false, true, false, true};
  auto relu = parse_window_states(serialise_window_states(etats));
  ASSERT_TRUE(relu.ok()) << relu.error();
  ASSERT_EQ(relu->size(), etats.size());
  for (const auto& [etiquette, e] : etats) {
    const WindowState& r = relu->at(etiquette);
    EXPECT_EQ(std::tie(r.frame.x, r.frame.y, r.frame.width, r.frame.height, r.maximized, r.visible, r.decorated,
                       r.fullscreen),
              std::tie(e.frame.x, e.frame.y, e.frame.width, e.frame.height, e.maximized, e.visible, e.decorated,
                       e.fullscreen))
        << etiquette;
  }
}

TEST(WindowStateFile, AWindowOffEveryMonitorComesBackOntoThePrimaryOne) {
  const std::vector<Rect> deux_ecrans = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  struct Cas {
    const char* nom;
    Rect sauve;
    std::size_t principal;
    Rect attendu;
  };
  const Cas cas[] = {
      {"on the first monitor", {100, 100, 800, 600}, 0, {100, 100, 800, 600}},
      {"on the second monitor", {2000, 50, 800, 600}, 0, {2000, 50, 800, 600}},
      {"across both", {1800, 10, 800, 600}, 0, {1800, 10, 800, 600}},
      {"one pixel showing", {-799, -599, 800, 600}, 0, {-799, -599, 800, 600}},
      {"just left of every monitor", {-800, 100, 800, 600}, 0, {560, 240, 800, 600}},
      {"below every monitor", {100, 1080, 800, 600}, 0, {560, 240, 800, 600}},
      {"far away, onto the primary second monitor", {50000, 50000, 800, 600}, 1, {2160, 212, 800, 600}},
      {"so far that sums would overflow", {2147483000, 2147483000, 32767, 32767}, 0, {0, 0, 32767, 32767}},
      {"larger than the monitor it comes back to", {-5000, 0, 2500, 1200}, 0, {0, 0, 2500, 1200}},
      {"a primary index out of range means the first", {-5000, 0, 800, 600}, 7, {560, 240, 800, 600}},
  };
  for (const Cas& c : cas) {
    Rect r = bring_onto_a_monitor(c.sauve, deux_ecrans, c.principal);
    EXPECT_EQ(std::tie(r.x, r.y, r.width, r.height), std::tie(c.attendu.x, c.attendu.y, c.attendu.width, c.attendu.height))
        << c.nom;
  }
  Rect r = bring_onto_a_monitor({-5000, -5000, 10, 10}, {}, 0);
  EXPECT_EQ(std::tie(r.x, r.y), std::make_tuple(-5000, -5000)) << "with no monitor known, nothing moves";
}

// Whole runs of the application, each a new Harness over the same configuration directory.
class EtatDesFenetres : public ::testing::Test {
 protected:
  std::filesystem::path fichier() const {
    return test_support::dossier_de_configuration(dossier) / ".window-state.json";
  }

  std::unique_ptr<Harness> lancer() {
    auto h = test_support::lancer_client(dossier.path());
    EXPECT_TRUE(h->setup_result().ok());
    return h;
  }

  test_support::TemporaryHome dossier;
};

void deplacer(WindowRecord& w) {
  w.x = 140;
  w.y = 90;
  w.inner_size = {1000, 700};
}

TEST_F(EtatDesFenetres, AMovedAndResizedMainWindowComesBackThereAtTheNextRun) {
  struct Fin {
    const char* nom;
    void (*terminer)(Harness&);
  };
  const Fin fins[] = {
      {"quit", [](Harness& h) { h.quit(); }},
      {"last window closed", [](Harness& h) { h.close_window(solvane::kPrincipale); }},
  };
  for (const Fin& fin : fins) {
    SCOPED_TRACE(fin.nom);
    std::filesystem::remove(fichier());
    {
      auto h = lancer();
      auto premiere = h->window(solvane::kPrincipale);
      ASSERT_TRUE(premiere);
      EXPECT_EQ(std::tie(premiere->inner_size.width, premiere->inner_size.height), std::make_tuple(1280, 820))
          << "no saved state: the builder's size";
      h->change_window(solvane::kPrincipale, deplacer);
      fin.terminer(*h);
      EXPECT_EQ(h->exit_status(), 0) << "the program has ended";
    }
    ASSERT_TRUE(std::filesystem::exists(fichier())) << "written on the way out";
    auto h = lancer();
    auto w = h->window(solvane::kPrincipale);
    ASSERT_TRUE(w);
    EXPECT_EQ(std::tie(w->x, w->y, w->inner_size.width, w->inner_size.height), std::make_tuple(140, 90, 1000, 700));
    EXPECT_TRUE(w->visible);
    EXPECT_TRUE(w->decorated);
    EXPECT_FALSE(w->maximized);
  }
}

TEST_F(EtatDesFenetres, EveryKindOfStateIsKeptForEveryLabel) {
  {
    auto h = lancer();
    h->change_window(solvane::kPrincipale, [](WindowRecord& w) {
      deplacer(w);
      w.maximized = true;
      w.decorated = false;
    });
    // A secondary window closed during the run keeps what it had when it closed.
    framework::App app = h->app();
    ASSERT_TRUE(solvane::construire_fenetre(app, "fenetre-1", framework::WindowUrl::app("index.html")));
    h->change_window("fenetre-1", [](WindowRecord& w) {
      w.x = 300;
      w.y = 200;
      w.fullscreen = true;
    });
    h->close_window("fenetre-1");
    h->quit();
  }
  auto h = lancer();
  auto principale = h->window(solvane::kPrincipale);
  ASSERT_TRUE(principale);
  EXPECT_EQ(std::tie(principale->x, principale->y, principale->inner_size.width, principale->inner_size.height),
            std::make_tuple(140, 90, 1000, 700));
  EXPECT_TRUE(principale->maximized);
  EXPECT_FALSE(principale->decorated);
  EXPECT_FALSE(principale->fullscreen);

  framework::App app = h->app();
  ASSERT_TRUE(solvane::construire_fenetre(app, "fenetre-1", framework::WindowUrl::app("index.html")));
  auto secondaire = h->window("fenetre-1");
  ASSERT_TRUE(secondaire);
  EXPECT_EQ(std::tie(secondaire->x, secondaire->y), std::make_tuple(300, 200));
  EXPECT_TRUE(secondaire->fullscreen);
  EXPECT_FALSE(secondaire->maximized);

  ASSERT_TRUE(solvane::construire_fenetre(app, "fenetre-2", framework::WindowUrl::app("index.html")));
  auto nouvelle = h->window("fenetre-2");
  ASSERT_TRUE(nouvelle);
  EXPECT_EQ(std::tie(nouvelle->inner_size.width, nouvelle->inner_size.height), std::make_tuple(1280, 820))
      << "a label never saved gets the builder's size";
}

TEST_F(EtatDesFenetres, AMissingOrBrokenFileMeansTheBuildersSize) {
  const std::string fichiers[] = {
      "",
      "{\"principale\": {\"x\": 10, \"y\": 20, \"width\": 900",
      R"({"principale": {"x": 10, "y": 20, "width": 900, "height": 700, "maximized": true, "visible": true, "decorated": true, "fullscreen": "non"}})",
      R"({"principale": {"x": 10, "y": 20, "width": -900, "height": 700, "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})",
  };
  for (const std::string& contenu : fichiers) {
    SCOPED_TRACE(contenu);
    test_support::write_file(fichier(), contenu);
    auto h = lancer();
    auto w = h->window(solvane::kPrincipale);
    ASSERT_TRUE(w);
    EXPECT_EQ(std::tie(w->x, w->y, w->inner_size.width, w->inner_size.height), std::make_tuple(0, 0, 1280, 820));
    EXPECT_FALSE(w->maximized);
    EXPECT_TRUE(w->visible);
  }
  std::filesystem::remove(fichier());
  auto h = lancer();
  auto w = h->window(solvane::kPrincipale);
  ASSERT_TRUE(w);
  EXPECT_EQ(std::tie(w->inner_size.width, w->inner_size.height), std::make_tuple(1280, 820)) << "no file at all";
}

TEST_F(EtatDesFenetres, AWindowSavedOffScreenComesBackOntoTheScreen) {
  test_support::write_file(fichier(), R"({"principale": {"x": 6000, "y": -4000, "width": 1000, "height": 700, "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})");
  auto h = lancer();
  auto w = h->window(solvane::kPrincipale);
  ASSERT_TRUE(w);
  EXPECT_EQ(std::tie(w->x, w->y, w->inner_size.width, w->inner_size.height),
            std::make_tuple((framework::testing::kScreen.width - 1000) / 2, (framework::testing::kScreen.height - 700) / 2,
                            1000, 700));
}

TEST_F(EtatDesFenetres, WithoutTheServiceNothingIsSavedOrRestored) {
  test_support::write_file(fichier(), entree(kChampsComplets));
  {
    framework::Context context;
    context.identifier = "com.quorvex.solvane";
    framework::AppBuilder builder(std::move(context));
    builder.dialogs().setup([](framework::App& app) -> framework::Result<void> {
      auto w = solvane::construire_fenetre(app, solvane::kPrincipale, framework::WindowUrl::app("index.html"));
      if (!w) return w.failure();
      return framework::success();
    });
    Harness h(std::move(builder));
    auto w = h.window(solvane::kPrincipale);
    ASSERT_TRUE(w);
    EXPECT_EQ(std::tie(w->inner_size.width, w->inner_size.height), std::make_tuple(1280, 820));
    h.change_window(solvane::kPrincipale, deplacer);
    h.quit();
  }
  EXPECT_EQ(test_support::read_file(fichier()), entree(kChampsComplets)) << "the file is left as it was";
}

}  // namespace
