// The message-dialog service on the in-memory backend: every button set, asked for from
// the main thread and from worker threads, answered by pressing a button or closing the
// dialog; and `afficher_message`, which waits until the user has read the message.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "fenetres/dialogues.hpp"
#include "framework/testing/harness.hpp"

namespace {

using framework::App;
using framework::MessageButtons;
using framework::MessageKind;
using framework::testing::Harness;
using namespace std::chrono_literals;

Harness lancer() {
  framework::Context context;
  context.package.product_name = "Solvane";
  framework::AppBuilder builder(std::move(context));
  builder.dialogs();
  return Harness(std::move(builder));
}

// What a completion saw: its answer and whether it ran on the main thread.
struct Reponse {
  bool valeur = false;
  bool sur_le_fil_principal = true;
};

struct Choix {
  std::string bouton;  // the label pressed; empty: the dialog is closed without a button
  bool attendu;
};

struct CasBoutons {
  const char* nom;
  MessageButtons boutons;
  std::vector<std::string> libelles;
  std::vector<Choix> choix;
};

std::vector<CasBoutons> tous_les_jeux_de_boutons() {
  return {
      {"OK", MessageButtons::ok(), {"OK"}, {{"OK", true}, {"", false}}},
      {"OK and Cancel", MessageButtons::ok_cancel(), {"OK", "Cancel"}, {{"OK", true}, {"Cancel", false}, {"", false}}},
      {"Yes and No", MessageButtons::yes_no(), {"Yes", "No"}, {{"Yes", true}, {"No", false}, {"", false}}},
      {"Yes, No and Cancel",
       MessageButtons::yes_no_cancel(),
       {"Yes", "No", "Cancel"},
       {{"Yes", true}, {"No", false}, {"Cancel", false}, {"", false}}},
      {"one custom label", MessageButtons::ok_custom("Compris"), {"Compris"}, {{"Compris", true}, {"", false}}},
      {"custom confirm and cancel",
       MessageButtons::ok_cancel_custom("Changer d'adresse", "Annuler"),
       {"Changer d'adresse", "Annuler"},
       {{"Changer d'adresse", true}, {"Annuler", false}, {"", false}}},
      {"custom yes, no and cancel",
       MessageButtons::yes_no_cancel_custom("Installer", "Plus tard", "Annuler"),
       {"Installer", "Plus tard", "Annuler"},
       {{"Installer", true}, {"Plus tard", false}, {"Annuler", false}, {"", false}}},
  };
}

// Answers dialog `index` as the user would, by `choix`.
bool repondre(Harness& h, std::size_t index, const Choix& choix) {
  return choix.bouton.empty() ? h.answer_dialog(index, false) : h.press_dialog_button(index, choix.bouton);
}

// The three ways to show a dialog; each returns the answer the caller got.
enum class Facon { completion_depuis_un_fil, completion_depuis_le_fil_principal, attente_depuis_un_fil };
const char* nom(Facon f) {
  switch (f) {
    case Facon::completion_depuis_un_fil:
      return "show with a completion from a worker thread";
    case Facon::completion_depuis_le_fil_principal:
      return "show with a completion from the main thread";
    case Facon::attente_depuis_un_fil:
      break;
  }
  return "show and wait from a worker thread";
}

Reponse montrer_et_repondre(Harness& h, Facon facon, const MessageButtons& boutons, std::size_t index,
                            const Choix& choix) {
  App app = h.app();
  auto dialogue = app.message("Texte").buttons(boutons);
  auto promesse = std::make_shared<std::promise<Reponse>>();
  auto reponse = promesse->get_future();
  auto completion = [promesse, app](bool valeur) { promesse->set_value({valeur, app.is_main_thread()}); };

  std::thread fil;
  switch (facon) {
    case Facon::completion_depuis_un_fil:
      fil = std::thread([&] { dialogue.show(completion); });
      fil.join();  // show() returned before anyone answered
      break;
    case Facon::completion_depuis_le_fil_principal:
      h.run_on_main([&] { dialogue.show(completion); });
      break;
    case Facon::attente_depuis_un_fil:
      fil = std::thread([&, promesse] {
        bool valeur = dialogue.show_and_wait();
        promesse->set_value({valeur, app.is_main_thread()});
      });
      break;
  }
  EXPECT_TRUE(h.wait_until([&] { return h.dialogs().size() > index; }, 10s)) << "the dialog comes up";
  EXPECT_EQ(reponse.wait_for(0s), std::future_status::timeout) << "no answer before the user chose";
  EXPECT_TRUE(repondre(h, index, choix)) << "button " << choix.bouton;
  EXPECT_EQ(reponse.wait_for(10s), std::future_status::ready);
  if (fil.joinable()) fil.join();
  return reponse.get();
}

TEST(MessageDialogs, EveryButtonSetAnswersTrueOnlyForOkYesOrTheConfirmingLabel) {
  for (const CasBoutons& cas : tous_les_jeux_de_boutons()) {
    Harness h = lancer();
    std::size_t index = 0;
    for (Facon facon : {Facon::completion_depuis_un_fil, Facon::completion_depuis_le_fil_principal,
                        Facon::attente_depuis_un_fil}) {
      for (const Choix& choix : cas.choix) {
        SCOPED_TRACE(std::string(cas.nom) + ", " + nom(facon) + ", " +
                     (choix.bouton.empty() ? "closed" : "pressing " + choix.bouton));
        Reponse r = montrer_et_repondre(h, facon, cas.boutons, index, choix);
        EXPECT_EQ(r.valeur, choix.attendu);
        EXPECT_FALSE(r.sur_le_fil_principal) << "the answer never runs on the main thread";
        auto montre = h.dialogs().at(index);
        EXPECT_EQ(montre.buttons, cas.libelles);
        EXPECT_TRUE(montre.shown_on_main_thread);
        ++index;
      }
    }
  }
}

TEST(MessageDialogs, DefaultsAndSettingsReachTheDialog) {
  Harness h = lancer();
  App app = h.app();

  auto defaut = app.message("Le texte.");
  EXPECT_EQ(defaut.content().title, "Solvane") << "the product name is the default title";
  EXPECT_EQ(defaut.content().text, "Le texte.");
  EXPECT_EQ(defaut.content().kind, MessageKind::info);
  EXPECT_EQ(defaut.content().buttons.set, MessageButtons::Set::ok);

  app.message("Attention.").title("Mise à jour").kind(MessageKind::warning).show([](bool) {});
  ASSERT_TRUE(h.wait_until([&] { return h.dialogs().size() == 1; }));
  auto montre = h.dialogs()[0];
  EXPECT_EQ(montre.content.title, "Mise à jour");
  EXPECT_EQ(montre.content.text, "Attention.");
  EXPECT_EQ(montre.content.kind, MessageKind::warning);
  EXPECT_EQ(montre.buttons, std::vector<std::string>{"OK"});
}

TEST(MessageDialogs, AWaitingCallerOnTheMainThreadIsRefusedWithoutADialog) {
  Harness h = lancer();
  std::optional<bool> reponse;
  h.run_on_main([&] { reponse = h.app().message("Jamais.").show_and_wait(); });
  EXPECT_EQ(reponse, false);
  // A dialog asked for afterwards is the first one shown: the refused one never came up.
  h.app().message("Ensuite.").show([](bool) {});
  ASSERT_TRUE(h.wait_until([&] { return !h.dialogs().empty(); }));
  EXPECT_EQ(h.dialogs()[0].content.text, "Ensuite.");
}

TEST(MessageDialogs, TwoWaitingThreadsEachGetTheirOwnAnswer) {
  Harness h = lancer();
  App app = h.app();
  auto premier = std::async(std::launch::async, [app] { return app.message("Un").show_and_wait(); });
  ASSERT_TRUE(h.wait_until([&] { return h.dialogs().size() == 1; }));
  auto second = std::async(std::launch::async, [app] { return app.message("Deux").show_and_wait(); });
  ASSERT_TRUE(h.wait_until([&] { return h.dialogs().size() == 2; }));
  ASSERT_TRUE(h.answer_dialog(1, true));
  EXPECT_TRUE(second.get());
  EXPECT_EQ(premier.wait_for(0s), std::future_status::timeout) << "the first one still waits for its user";
  ASSERT_TRUE(h.answer_dialog(0, false));
  EXPECT_FALSE(premier.get());
}

TEST(AfficherMessage, ShowsTheTextWithOneOkButtonAndWaitsUntilItIsClosed) {
  struct Cas {
    MessageKind genre;
    bool ferme_par_le_bouton;
  };
  for (Cas cas : {Cas{MessageKind::info, true}, Cas{MessageKind::warning, false}, Cas{MessageKind::error, true}}) {
    Harness h = lancer();
    App app = h.app();
    auto termine = std::async(std::launch::async, [app, cas]() mutable {
      solvane::afficher_message(app, "Mise à jour", "La mise à jour n'a pas pu être installée.", cas.genre);
    });
    ASSERT_TRUE(h.wait_until([&] { return h.dialogs().size() == 1; }));
    auto montre = h.dialogs()[0];
    EXPECT_EQ(montre.content.title, "Mise à jour");
    EXPECT_EQ(montre.content.text, "La mise à jour n'a pas pu être installée.");
    EXPECT_EQ(montre.content.kind, cas.genre);
    EXPECT_EQ(montre.content.buttons.set, MessageButtons::Set::ok_custom) << "a custom button";
    EXPECT_EQ(montre.buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(termine.wait_for(0s), std::future_status::timeout) << "it waits for the user";
    ASSERT_TRUE(cas.ferme_par_le_bouton ? h.press_dialog_button(0, "OK") : h.answer_dialog(0, false));
    EXPECT_EQ(termine.wait_for(10s), std::future_status::ready) << "and returns once the dialog is closed";
  }
}

}  // namespace
