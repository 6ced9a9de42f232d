// Downloads: the name each one gets in the Downloads folder, on real files, and the
// application's handler driven as the web view drives it, on the in-memory backend.
#include "telechargements/telechargements.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client.hpp"
#include "etat/etat.hpp"
#include "fenetres/navigation.hpp"
#include "files.hpp"
#include "framework/testing/harness.hpp"
#include "serveur/selection.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using framework::testing::Harness;
using test_support::read_file;
using test_support::write_file;

// Makes the folder's contents: "nom" a file, "nom/" a folder, "nom@" a broken link,
// "nom->cible" a link to `cible`.
void remplir(const fs::path& dossier, const std::vector<std::string>& contenu) {
  for (const std::string& entree : contenu) {
    if (entree.ends_with('/')) {
      fs::create_directory(dossier / entree.substr(0, entree.size() - 1));
    } else if (entree.ends_with('@')) {
      fs::create_symlink(dossier / "absent", dossier / entree.substr(0, entree.size() - 1));
    } else if (auto fleche = entree.find("->"); fleche != std::string::npos) {
      fs::create_symlink(dossier / entree.substr(fleche + 2), dossier / entree.substr(0, fleche));
    } else {
      write_file(dossier / entree, "déjà là");
    }
  }
}

std::string fois(std::size_t n, const std::string& texte) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += texte;
  return s;
}

TEST(ChoisirDestination, NamesEachDownloadAfterItsSuggestionWithoutTakingAnExistingName) {
  struct Cas {
    const char* quoi;
    std::vector<std::string> contenu;
    std::string nom_propose;  // last component of the web view's proposal ("" = none)
    const char* url;
    std::string attendu;
  };
  const char* kRapport = "https://exemple.fr/telechargements/rapport.pdf";
  const std::string long_nom = fois(300, "a") + ".pdf";
  const Cas cas[] = {
      {"the proposal's name, not the address's", {}, "rapport.pdf", "https://exemple.fr/api/export/42", "rapport.pdf"},
      {"a second one", {"rapport.pdf"}, "rapport.pdf", kRapport, "rapport (2).pdf"},
      {"a third one", {"rapport.pdf", "rapport (2).pdf"}, "rapport.pdf", kRapport, "rapport (3).pdf"},
      {"the first free number", {"rapport.pdf", "rapport (2).pdf", "rapport (4).pdf"}, "rapport.pdf", kRapport,
       "rapport (3).pdf"},
      {"the last extension only", {"archive.tar.gz"}, "archive.tar.gz", kRapport, "archive.tar (2).gz"},
      {"no name, a data: address", {}, "", "data:application/pdf;base64,JVBERi0=", "telechargement"},
      {"no name, a blob: address, taken", {"telechargement"}, "", "blob:https://exemple.fr/6f1c0b7e", "telechargement (2)"},
      {"no name, an address ending in /", {}, "", "https://exemple.fr/exports/", "telechargement"},
      {"the address's last segment, not decoded", {}, "", "https://exemple.fr/docs/rapport%20final.pdf?v=2",
       "rapport%20final.pdf"},
      {"a leading dot starts no extension", {".profile"}, ".profile", kRapport, ".profile (2)"},
      {"a trailing dot is an empty extension", {"rapport."}, "rapport.", kRapport, "rapport (2)."},
      {"a folder counts as taken", {"rapport.pdf/"}, "rapport.pdf", kRapport, "rapport (2).pdf"},
      {"a link to a file counts as taken", {"cible.pdf", "rapport.pdf->cible.pdf"}, "rapport.pdf", kRapport,
       "rapport (2).pdf"},
      // Regression: links were followed, so a broken one or a loop counted as a free name,
      // where the download then failed instead of taking the next number.
      {"a broken link counts as taken", {"rapport.pdf@"}, "rapport.pdf", kRapport, "rapport (2).pdf"},
      {"a loop of links counts as taken", {"rapport.pdf->rapport.pdf"}, "rapport.pdf", kRapport, "rapport (2).pdf"},
      // Hostile suggestions.
      {"..", {}, "..", kRapport, "telechargement"},
      {".", {}, ".", kRapport, "telechargement"},
      {"a line break", {}, "rapport\nfinal.pdf", kRapport, "rapport_final.pdf"},
      {"a NUL", {}, std::string("rapport\0.pdf", 12), kRapport, "rapport_.pdf"},
      {"a terminal escape", {}, "\x1b[2Jrapport.pdf\x7f", kRapport, "_[2Jrapport.pdf_"},
      {"too long", {}, long_nom, kRapport, fois(251, "a") + ".pdf"},
      {"too long, taken", {fois(251, "a") + ".pdf"}, long_nom, kRapport, fois(247, "a") + " (2).pdf"},
      {"too long, cut between characters", {}, fois(200, "é") + ".pdf", kRapport, fois(125, "é") + ".pdf"},
      {"too long, cut between four-byte characters", {}, fois(100, "😀") + ".pdf", kRapport, fois(62, "😀") + ".pdf"},
      {"too long, not UTF-8 after UTF-8", {}, fois(125, "é") + fois(10, "\xE9") + ".pdf", kRapport,
       fois(125, "é") + "\xE9.pdf"},
      // Regression (found by fuzzing): bytes that are not UTF-8 were all taken for the
      // middle of one character and cut away, leaving the hidden name ".pdf".
      {"too long, not UTF-8", {}, fois(300, "\xB0") + ".pdf", kRapport, fois(251, "\xB0") + ".pdf"},
      {"an extension too long to keep", {}, "a." + fois(300, "b"), kRapport, "a." + fois(253, "b")},
  };
  for (const Cas& c : cas) {
    test_support::TempDir dossier;
    remplir(dossier.path(), c.contenu);
    auto url = framework::Url::parse(c.url);
    ASSERT_TRUE(url.ok()) << c.url;
    const fs::path choisi = solvane::choisir_destination(dossier.path(), dossier.path() / c.nom_propose, *url,
                                                         solvane::existe_sur_le_disque);
    EXPECT_EQ(choisi, dossier.path() / c.attendu) << c.quoi;
    EXPECT_EQ(choisi.parent_path(), dossier.path()) << c.quoi;
  }
}

TEST(ChoisirDestination, GoesOnNumberingPast999InsteadOfReusingTheTakenName) {
  test_support::TempDir dossier;
  std::vector<std::string> contenu = {"rapport.pdf"};
  for (int n = 2; n <= 999; ++n) contenu.push_back("rapport (" + std::to_string(n) + ").pdf");
  remplir(dossier.path(), contenu);
  auto url = framework::Url::parse("https://exemple.fr/rapport.pdf");
  auto choisir = [&] {
    return solvane::choisir_destination(dossier.path(), dossier.path() / "rapport.pdf", *url,
                                        solvane::existe_sur_le_disque);
  };
  EXPECT_EQ(choisir(), dossier.path() / "rapport (1000).pdf");
  write_file(dossier.path() / "rapport (1000).pdf", "");
  EXPECT_EQ(choisir(), dossier.path() / "rapport (1001).pdf");
}

constexpr const char* kServeur = "https://exemple.fr/";
constexpr const char* kAdresse = "https://exemple.fr/telechargements/rapport.pdf";
const std::pair<std::string, std::string> kTermine{solvane::kTitreTermine, solvane::kCorpsTermine};
const std::pair<std::string, std::string> kInterrompu{solvane::kTitreInterrompu, solvane::kCorpsInterrompu};

class Telechargements : public ::testing::Test {
 protected:
  void SetUp() override {
    h = test_support::lancer_client(maison.path());
    ASSERT_TRUE(h->setup_result().ok());
  }

  fs::path telechargements() const { return maison.path() / "Downloads"; }

  // Every name in the Downloads folder, hidden ones included.
  std::vector<std::string> noms() const {
    std::vector<std::string> out;
    for (const auto& entree : fs::directory_iterator(telechargements())) out.push_back(entree.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  // A download from `label` that arrives whole; answers where it was saved.
  fs::path telecharger(const std::string& label, const std::string& contenu) {
    const std::size_t numero = h->start_download(label, kAdresse, "rapport.pdf");
    h->finish_download(numero, contenu, contenu.size());
    return h->downloads().at(numero).destination;
  }

  test_support::TemporaryHome maison;
  std::unique_ptr<Harness> h;
};

TEST_F(Telechargements, EveryWindowSavesIntoTheDownloadsFolderUnderAFreeNameAndAnnouncesIt) {
  // No Downloads folder yet: it is made.
  EXPECT_FALSE(fs::exists(telechargements()));
  // Regression: the name was held by an empty file while the bytes arrived, which a crash
  // left behind as if it were the file. Now only the hidden temporary file is there.
  const std::size_t en_cours = h->start_download("principale", kAdresse, "rapport.pdf");
  ASSERT_EQ(noms().size(), 1u);
  EXPECT_TRUE(noms()[0].starts_with(".")) << noms()[0];
  EXPECT_TRUE(noms()[0].ends_with(".part")) << noms()[0];
  h->fail_download(en_cours);
  EXPECT_EQ(noms(), std::vector<std::string>{});
  EXPECT_EQ(telecharger("principale", "premier"), telechargements() / "rapport.pdf");
  EXPECT_EQ(telecharger("principale", "deuxième"), telechargements() / "rapport (2).pdf");

  // A secondary window of the server: the same folder, the same naming.
  framework::App app = h->app();
  auto serveur = framework::Url::parse(kServeur);
  app.state<solvane::Etat>().remplacer_serveur(*serveur);
  ASSERT_TRUE(solvane::ouvrir_serveur(app, *serveur).ok());
  const std::string secondaire = "fenetre-" + std::to_string(h->app().state<solvane::Etat>().compteur_fenetres.load());
  h->request_new_window("principale", std::string(kServeur) + "fiche");
  ASSERT_TRUE(h->wait_until([&] { return h->window(secondaire).has_value(); }));
  EXPECT_EQ(telecharger(secondaire, "troisième"), telechargements() / "rapport (3).pdf");

  EXPECT_EQ(noms(), (std::vector<std::string>{"rapport (2).pdf", "rapport (3).pdf", "rapport.pdf"}));
  EXPECT_EQ(read_file(telechargements() / "rapport.pdf"), "premier");
  EXPECT_EQ(read_file(telechargements() / "rapport (3).pdf"), "troisième");
  EXPECT_EQ(h->notifications(), (std::vector{kInterrompu, kTermine, kTermine, kTermine}));
}

TEST_F(Telechargements, TwoDownloadsOfTheSameNameUnderWayTogetherGetTwoNamesAndBothStayWhole) {
  // Both are named when they start, while neither is there yet: the same name.
  const std::size_t premier = h->start_download("principale", kAdresse, "rapport.pdf");
  const std::size_t second = h->start_download("principale", kAdresse, "rapport.pdf");
  EXPECT_EQ(h->downloads()[premier].destination, telechargements() / "rapport.pdf");
  EXPECT_EQ(h->downloads()[second].destination, telechargements() / "rapport.pdf");
  // The first to end takes it; the other takes the next number instead of replacing it.
  h->finish_download(second, "second");
  h->finish_download(premier, "premier");
  EXPECT_EQ(h->downloads()[second].destination, telechargements() / "rapport.pdf");
  EXPECT_EQ(h->downloads()[premier].destination, telechargements() / "rapport (2).pdf");
  EXPECT_EQ(noms(), (std::vector<std::string>{"rapport (2).pdf", "rapport.pdf"}));
  EXPECT_EQ(read_file(telechargements() / "rapport.pdf"), "second");
  EXPECT_EQ(read_file(telechargements() / "rapport (2).pdf"), "premier");
  EXPECT_EQ(h->notifications(), (std::vector{kTermine, kTermine}));
}

TEST_F(Telechargements, ADownloadThatDoesNotArriveWholeLeavesNothingAndIsAnnouncedAsInterruptedUnlessTheUserStoppedIt) {
  struct Cas {
    const char* quoi;
    std::optional<std::string> recu;  // none: the web view reports a failure
    std::optional<std::uintmax_t> annonce;
    bool arrete = false;  // stopped by the user from its line: nothing to announce
  };
  const Cas cas[] = {
      {"a failure (network, cancelled)", std::nullopt, std::nullopt},
      {"a body cut short, reported as finished", "%PDF-1", 2000},
      {"more than announced", "%PDF-1.4 et la suite", 8},
      {"stopped by the user", std::nullopt, std::nullopt, true},
  };
  std::vector<std::pair<std::string, std::string>> annonces;
  for (const Cas& c : cas) {
    const std::size_t numero = h->start_download("principale", kAdresse, "rapport.pdf");
    EXPECT_EQ(h->downloads()[numero].destination, telechargements() / "rapport.pdf") << c.quoi;
    if (c.arrete) {
      h->stop_download(numero);
    } else if (c.recu) {
      h->finish_download(numero, *c.recu, c.annonce);
    } else {
      h->fail_download(numero);
    }
    if (!c.arrete) annonces.push_back(kInterrompu);
    EXPECT_EQ(h->notifications(), annonces) << c.quoi;
    // Neither the bytes received nor the name they would have had.
    EXPECT_EQ(noms(), std::vector<std::string>{}) << c.quoi;
  }
  // Without an announced length, what arrived is all there is.
  telecharger("principale", "entier");
  EXPECT_EQ(noms(), std::vector<std::string>{"rapport.pdf"});
}

// Regression: without its folder a download went to the system's temporary folder while
// the notification said it was in the Downloads folder.
TEST_F(Telechargements, WithoutItsFolderADownloadFailsAndGoesNowhereElse) {
  struct Cas {
    const char* quoi;
    std::function<std::optional<fs::path>(const fs::path& maison)> dossier;
  };
  const Cas cas[] = {
      {"no home folder known", [](const fs::path&) { return std::optional<fs::path>(); }},
      {"a file where the folder goes",
       [](const fs::path& m) {
         write_file(m / "Downloads", "un fichier");
         return std::optional<fs::path>(m / "Downloads");
       }},
      {"a file where a parent folder goes",
       [](const fs::path& m) {
         write_file(m / "documents", "un fichier");
         return std::optional<fs::path>(m / "documents" / "Téléchargements");
       }},
  };
  test_support::TempDir temporaire;
  const char* avant = std::getenv("TMPDIR");
  const std::optional<std::string> tmpdir = avant ? std::optional<std::string>(avant) : std::nullopt;
  ::setenv("TMPDIR", temporaire.path().c_str(), 1);
  std::vector<std::pair<std::string, std::string>> annonces;
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.quoi);
    const fs::path autre_maison = maison.path() / ("cas-" + std::to_string(annonces.size()));
    fs::create_directory(autre_maison);
    h->set_downloads_folder(c.dossier(autre_maison));
    const std::size_t numero = h->start_download("principale", kAdresse, "rapport.pdf");
    h->finish_download(numero, "contenu");
    EXPECT_EQ(h->downloads()[numero].success, std::optional<bool>(false));
    annonces.push_back(kInterrompu);
    EXPECT_EQ(h->notifications(), annonces);
    EXPECT_TRUE(fs::is_empty(temporaire.path()));
  }
  if (tmpdir) {
    ::setenv("TMPDIR", tmpdir->c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

}  // namespace
