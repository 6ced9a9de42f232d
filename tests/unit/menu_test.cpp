// The menu bar and its actions, with the application assembled as the program assembles
// it, on the in-memory backend: items are chosen and shortcuts pressed as a user would.
#include "menu/menu.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "client.hpp"
#include "etat/etat.hpp"
#include "fenetres/navigation.hpp"
#include "files.hpp"
#include "framework/menu.hpp"
#include "framework/testing/harness.hpp"
#include "menu/actions.hpp"
#include "serveur/selection.hpp"
#include "temp_dir.hpp"

namespace {

using framework::Accelerator;
using framework::MenuItem;
using framework::PlatformItem;
using framework::testing::Harness;

TEST(Raccourcis, AreReadFromTheMenuNotationOrLeftOutWhenTheyCannotBe) {
  struct Cas {
    const char* texte;
    std::optional<Accelerator> attendu;
  };
  auto touche = [](std::string key, bool primary = false, bool shift = false) {
    Accelerator a;
    a.primary = primary;
    a.shift = shift;
    a.key = std::move(key);
    return a;
  };
  Accelerator tout = touche("Delete");
  tout.control = tout.alt = tout.super = true;
  const Cas cas[] = {
      {"CmdOrCtrl+P", touche("P", true)},
      {"CmdOrCtrl+Shift+H", touche("H", true, true)},
      {"cmdorctrl+shift+h", touche("H", true, true)},
      {"CommandOrControl+R", touche("R", true)},
      {"F11", touche("F11")},
      {"Shift+Plus", touche("Plus", false, true)},
      {"CmdOrCtrl+-", touche("-", true)},
      {"CmdOrCtrl+0", touche("0", true)},
      {"CmdOrCtrl+Esc", touche("Escape", true)},
      {"Ctrl+Alt+Super+Del", tout},
      // Nothing that cannot be parsed gives a shortcut.
      {"", std::nullopt},
      {"+", std::nullopt},
      {"CmdOrCtrl+", std::nullopt},
      {"CmdOrCtrl++", std::nullopt},
      {"CmdOrCtrl+Shift", std::nullopt},
      {"Ctrl+Ctrl+P", std::nullopt},
      {"CmdOrCtrl+P+Q", std::nullopt},
      {"Hyper+P", std::nullopt},
      {"CmdOrCtrl+F0", std::nullopt},
      {"CmdOrCtrl+F25", std::nullopt},
      {"CmdOrCtrl+é", std::nullopt},
      {"CmdOrCtrl+P ", std::nullopt},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::string("\"") + c.texte + "\"");
    EXPECT_EQ(framework::parse_accelerator(c.texte), c.attendu);
  }
}

// One line per item as the user reads the menu: "label [id] (shortcut)", "---" for a separator.
std::vector<std::string> lignes(const framework::MenuBar& menu) {
  std::vector<std::string> out;
  for (const auto& sous_menu : menu.submenus) {
    out.push_back("# " + sous_menu.label);
    for (const MenuItem& item : sous_menu.items) {
      if (item.kind == MenuItem::Kind::separator) {
        out.emplace_back("---");
        continue;
      }
      std::string ligne = item.label;
      if (item.kind == MenuItem::Kind::custom) ligne += " [" + item.id + "]";
      if (item.accelerator) ligne += " (" + *item.accelerator + ")";
      out.push_back(ligne);
    }
  }
  return out;
}

TEST(Actions, EachHasItsOwnIdAndIsFoundByItAlone) {
  using solvane::Action;
  std::set<std::string_view> vus;
  for (Action action : {Action::ouvrir, Action::accueil, Action::imprimer, Action::actualiser, Action::mises_a_jour,
                        Action::changer_de_serveur}) {
    const std::string_view id = solvane::identifiant(action);
    EXPECT_FALSE(id.empty());
    EXPECT_TRUE(vus.insert(id).second) << id << " names two actions";
    EXPECT_EQ(solvane::action_nommee(id), action) << id;
  }
  for (std::string_view autre : {"inconnu", "Accueil", "accueil ", "changer_serveur", "mises_a_jour", ""}) {
    EXPECT_FALSE(solvane::action_nommee(autre).has_value()) << autre;
  }
}

class Menu : public ::testing::Test {
 protected:
  void SetUp() override {
    h = test_support::lancer_client(dossier.path());
    ASSERT_TRUE(h->setup_result().ok()) << h->setup_result().error();
  }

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

  static constexpr const char* kServeur = "https://exemple.fr/";
  test_support::TemporaryHome dossier;
  std::unique_ptr<Harness> h;
};

TEST_F(Menu, TheSetUpInstallsTheFrenchMenuBarInItsOrder) {
  auto menu = h->menu();
  ASSERT_TRUE(menu.has_value());
  const std::vector<std::string> attendu = {
      "# Solvane",
      "À propos de Solvane",
      "Rechercher les mises à jour… [mises-a-jour]",
      "Informations de diagnostic… [diagnostic]",
      "---",
      "Changer de serveur… [changer-serveur]",
      "---",
      "Masquer Solvane",
      "Masquer les autres",
      "Tout afficher",
      "---",
      "Quitter Solvane",
      "# Fichier",
      "Imprimer… [imprimer] (CmdOrCtrl+P)",
      "---",
      "Fermer la fenêtre",
      "# Édition",
      "Annuler",
      "Rétablir",
      "---",
      "Couper",
      "Copier",
      "Coller",
      "Tout sélectionner",
      "---",
      "Rechercher…",
      "# Affichage",
      "Accueil [accueil] (CmdOrCtrl+Shift+H)",
      "Actualiser [actualiser] (CmdOrCtrl+R)",
      "---",
      "Plein écran",
      "# Fenêtre",
      "Placer dans le Dock",
      "Agrandir",
  };
  EXPECT_EQ(lignes(*menu), attendu);
  // Each platform item is the platform's own kind, in the tables' order.
  std::vector<PlatformItem> sortes;
  for (const auto& sous_menu : menu->submenus) {
    for (const MenuItem& item : sous_menu.items) {
      if (item.kind == MenuItem::Kind::platform) sortes.push_back(item.platform_item);
    }
  }
  const std::vector<PlatformItem> attendues = {
      PlatformItem::about,  PlatformItem::hide,   PlatformItem::hide_others, PlatformItem::show_all,
      PlatformItem::quit,   PlatformItem::close_window, PlatformItem::undo,   PlatformItem::redo,
      PlatformItem::cut,    PlatformItem::copy,   PlatformItem::paste,       PlatformItem::select_all,
      PlatformItem::find,   PlatformItem::fullscreen, PlatformItem::minimize, PlatformItem::maximize,
  };
  EXPECT_EQ(sortes, attendues);
}

TEST_F(Menu, EachActionActsOnTheRightWindowAndDoesNothingWhenItHasNothingToActOn) {
  struct Cas {
    const char* nom;
    const char* geste;           // a shortcut, or an item's id
    bool serveur;                // a server is current
    const char* focalisee;       // "" none, "*" the secondary window, or a label
    bool principale_fermee;
    // What happened: the main window's new address ("" none), and which window printed
    // or reloaded ("" none, "*" the secondary one).
    const char* navigation_principale;
    const char* impression;
    const char* actualisation;
  };
  const Cas cas[] = {
      {"Ctrl+P prints the focused secondary window", "CmdOrCtrl+P", true, "*", false, "", "*", ""},
      {"Ctrl+P prints principale when it has the focus", "CmdOrCtrl+P", true, "principale", false, "", "principale", ""},
      {"Ctrl+P prints principale when no window has the focus", "CmdOrCtrl+P", true, "", false, "", "principale", ""},
      {"Ctrl+P with principale closed and nothing focused does nothing", "CmdOrCtrl+P", true, "", true, "", "", ""},
      {"the menu's item prints like the shortcut", "imprimer", true, "*", false, "", "*", ""},
      {"Ctrl+R reloads the focused window", "CmdOrCtrl+R", true, "*", false, "", "", "*"},
      {"Actualiser without focus reloads principale", "actualiser", false, "", false, "", "", "principale"},
      {"Ctrl+Shift+H brings principale home, not the focused window", "CmdOrCtrl+Shift+H", true, "*", false,
       "https://exemple.fr/", "", ""},
      {"Accueil without a server does nothing", "accueil", false, "principale", false, "", "", ""},
      {"Accueil with principale closed does nothing", "accueil", true, "*", true, "", "", ""},
      {"Rechercher les mises à jour without a server does nothing", "mises-a-jour", false, "principale", false, "", "",
       ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    SetUp();
    ouvrir_le_serveur();
    const std::string secondaire = ouvrir_une_fenetre();
    if (!c.serveur) h->app().state<solvane::Etat>().remplacer_serveur(std::nullopt);
    if (c.principale_fermee) h->close_window("principale");
    const std::string focalisee = std::string(c.focalisee) == "*" ? secondaire : c.focalisee;
    h->focus_window(focalisee);
    const auto avant = h->window("principale");

    const std::string geste = c.geste;
    if (geste.find('+') != std::string::npos) {
      ASSERT_TRUE(h->press_shortcut(geste));
    } else {
      ASSERT_TRUE(h->choose_menu_item(geste));
    }

    auto label = [&](const char* attendu) { return std::string(attendu) == "*" ? secondaire : std::string(attendu); };
    const auto apres = h->window("principale");
    for (const std::string& fenetre : {std::string("principale"), secondaire}) {
      auto w = h->window(fenetre);
      if (!w) continue;
      EXPECT_EQ(w->prints, fenetre == label(c.impression) ? 1 : 0) << fenetre;
      EXPECT_EQ(w->reloads, fenetre == label(c.actualisation) ? 1 : 0) << fenetre;
    }
    if (apres) {
      const std::string nouvelle = apres->history.size() > avant->history.size() ? apres->history.back() : "";
      EXPECT_EQ(nouvelle, c.navigation_principale);
    }
    EXPECT_TRUE(h->dialogs().empty());
    EXPECT_TRUE(h->opened_urls().empty());
  }
}

TEST_F(Menu, ChangerDeServeurAsksForConfirmationAndUnknownIdsAreIgnored) {
  ouvrir_le_serveur();
  ASSERT_TRUE(h->choose_menu_item("changer-serveur"));
  ASSERT_TRUE(h->wait_until([&] { return h->dialogs().size() == 1; }));
  EXPECT_EQ(h->dialogs()[0].content.title, "Changer de serveur");
  ASSERT_TRUE(h->press_dialog_button(0, "Changer d'adresse"));
  ASSERT_TRUE(h->wait_until([&] { return h->window("principale")->history.back() == "app://localhost/index.html"; }));
  EXPECT_FALSE(h->app().state<solvane::Etat>().serveur_actuel().has_value());

  // Ids come byte for byte: anything else is ignored, without a dialog or a window change.
  const auto avant = h->window("principale");
  framework::App app = h->app();
  for (const char* id : {"inconnu", "Accueil", "accueil ", "changer_serveur", ""}) {
    h->run_on_main([&] { solvane::executer_action(app, id); });
  }
  EXPECT_EQ(h->dialogs().size(), 1u);
  EXPECT_EQ(h->window("principale")->history, avant->history);
  EXPECT_FALSE(h->press_shortcut("CmdOrCtrl+S"));
}

TEST_F(Menu, QuitEndsTheProgramThroughTheFrameworkAndSavesTheWindows) {
  h->change_window("principale", [](framework::testing::WindowRecord& w) {
    w.x = 40;
    w.y = 30;
  });
  ASSERT_TRUE(h->choose_platform_item(PlatformItem::quit));
  EXPECT_EQ(h->exit_status(), 0);
  const std::string etat = test_support::read_file(test_support::dossier_de_configuration(dossier) / ".window-state.json");
  EXPECT_NE(etat.find("principale"), std::string::npos) << etat;
}

}  // namespace
