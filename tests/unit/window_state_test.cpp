// The window state service in whole runs of the application on the in-memory backend that
// move and resize windows, end, and start again. Its file rules are the framework's tests.
#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <utility>

#include "client.hpp"
#include "config/version.hpp"
#include "fenetres/fenetres.hpp"
#include "files.hpp"
#include "framework/testing/harness.hpp"
#include "temp_dir.hpp"

namespace {

using framework::testing::Harness;
using framework::testing::WindowRecord;

// A complete state file for principale.
constexpr char kFichierComplet[] =
    R"({"principale": {"x": 10, "y": -20, "width": 900, "height": 700, "maximized": true, "visible": true, )"
    R"("decorated": false, "fullscreen": false}})";

// Whole runs of the application, each a new Harness over the same configuration directory.
class EtatDesFenetres : public ::testing::Test {
 protected:
  // Must name the same file the application uses, since the tests both plant content here before a
  // launch and look here after one.
  std::filesystem::path fichier() const {
    return test_support::dossier_de_configuration(dossier) / ".window-state.json";
  }

  // A failed set-up is reported but the harness is still returned, so callers check that their
  // window exists before reading it.
  std::unique_ptr<Harness> lancer() {
    auto h = test_support::lancer_client(dossier.path());
    EXPECT_TRUE(h->setup_result().ok());
    return h;
  }

  // Googletest builds a new fixture for each test, so runs within one test share this directory
  // and separate tests do not.
  test_support::TemporaryHome dossier;
};

// The values differ from the 0, 0 position and 1280 by 820 size of a window without saved state,
// so a restored window cannot be mistaken for a default one.
void deplacer(WindowRecord& w) {
  w.x = 140;
  w.y = 90;
  w.inner_size = {1000, 700};
}

// Each way of ending gets two runs: the first moves the window and ends, the second must show it
// at 140, 90 with an inner size of 1000 by 700.
TEST_F(EtatDesFenetres, AMovedAndResizedMainWindowComesBackThereAtTheNextRun) {
  struct Fin {
    const char* nom;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*terminer)(Harness&);
  };
  const Fin fins[] = {
      {"quit", [](Harness& h) { h.quit(); }},
      {"last window closed", [](Harness& h) { h.close_window(solvane::kPrincipale); }},
  };
  for (const Fin& fin : fins) {
    SCOPED_TRACE(fin.nom);
    // Without this the second pass would start from the state saved by the first and find 1000 by
    // 700 where 1280 by 820 is expected. Removing a file that does not exist is not an error, so
    // the first pass is fine too.
    std::filesystem::remove(fichier());
    {
      // The inner block destroys the first harness before the second is launched, so the two runs
      // never overlap and only the file links them.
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
    // The window is moved first and maximized after, and the next run must give back both: the
    // maximized flag and the 140, 90, 1000 by 700 geometry.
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
    // Closed before the program quits, so its state has to be taken at closing time; by the time
    // of quit there is no such window left to read.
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
  // Launching does not bring secondary windows back. The test builds fenetre-1 again under the
  // same label, and the saved position and fullscreen flag are applied to it then.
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

// A file is accepted or dropped as a whole for the window. The entry whose fullscreen is the
// string "non" has a valid position, size and maximized flag, yet the window must open at 0, 0
// with 1280 by 820 and not maximized. A width of -900 and JSON cut short after the width lead to
// the same result.
TEST_F(EtatDesFenetres, AMissingOrBrokenFileMeansTheBuildersSize) {
  const std::string fichiers[] = {
      "",
      "{\"principale\": {\"x\": 10, \"y\": 20, \"width\": 900",
      R"({"principale": {"x": 10, "y": 20, "width": 900, "height": 700, "maximized": true, "visible": true, "decorated": true, "fullscreen": "non"}})",
      R"({"principale": {"x": 10, "y": 20, "width": -900, "height": 700, "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})",
  };
  for (const std::string& contenu : fichiers) {
    SCOPED_TRACE(contenu);
    // Written before the launch, because the main window is built, and its state applied, while
    // the application starts.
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

// The saved position of 6000, -4000 is given up but the size of 1000 by 700 is kept, and the
// window is centred: on a screen 1600 wide, x would be (1600 - 1000) / 2 = 300.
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
  test_support::write_file(fichier(), kFichierComplet);
  {
    framework::Context context;
    context.identifier = SOLVANE_IDENTIFIANT;
    // Built by hand instead of through lancer, with only the dialogs and a set-up that opens the
    // main window, so the window state service is left out.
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
  // Read after the block has destroyed the harness, so a write during shutdown would show as well.
  // The whole text is compared, which means that even rewriting the same values with other spacing
  // would fail.
  EXPECT_EQ(test_support::read_file(fichier()), kFichierComplet) << "the file is left as it was";
}

}  // namespace
