#include "etat/etat.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "serveur/adresse.hpp"

namespace {

using solvane::Etat;

framework::Url adresse(const char* saisie) { return *solvane::normaliser_adresse(saisie); }

solvane::ValeursInitiales depart(const char* serveur, bool verrouille, bool mises_a_jour) {
  solvane::ValeursInitiales valeurs;
  valeurs.serveur = adresse(serveur);
  valeurs.verrouille = verrouille;
  valeurs.mises_a_jour = mises_a_jour;
  return valeurs;
}

TEST(Etat, PartDesValeursInitialesEtRemplaceSesChamps) {
  Etat etat(depart("poste.fr", true, false));
  EXPECT_EQ(etat.serveur_actuel()->href(), "https://poste.fr/");
  EXPECT_TRUE(etat.verrouille());
  EXPECT_FALSE(etat.mises_a_jour());
  EXPECT_FALSE(etat.erreur().has_value());
  EXPECT_FALSE(etat.verification_lancee.load());
  EXPECT_FALSE(etat.origines_autorisees().contient("https://poste.fr"));

  etat.remplacer_serveur(adresse("autre.fr:8443"));
  etat.remplacer_erreur("Connexion au serveur impossible.");
  const Etat::Connexion connexion = etat.connexion();
  EXPECT_EQ(connexion.serveur->href(), "https://autre.fr:8443/");
  EXPECT_TRUE(connexion.verrouille);
  EXPECT_FALSE(connexion.mises_a_jour);
  EXPECT_EQ(etat.erreur(), "Connexion au serveur impossible.");

  etat.remplacer_serveur(std::nullopt);
  etat.remplacer_erreur(std::nullopt);
  EXPECT_FALSE(etat.serveur_actuel().has_value());
  EXPECT_FALSE(etat.erreur().has_value());

  etat.origines_autorisees().ajouter("https://autre.fr:8443");
  EXPECT_TRUE(etat.origines_autorisees().contient("https://autre.fr:8443"));
}

// The granted origins may be held for a whole server opening; the other groups must stay
// usable meanwhile, from any thread.
TEST(Etat, LesGroupesSeVerrouillentIndependamment) {
  Etat etat(depart("poste.fr", false, true));
  auto origines = etat.origines_autorisees();
  auto autre_fil = std::async(std::launch::async, [&etat] {
    etat.remplacer_erreur("échec");
    etat.remplacer_serveur(adresse("autre.fr"));
    return etat.serveur_actuel()->href() + " " + *etat.erreur();
  });
  ASSERT_EQ(autre_fil.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(autre_fil.get(), "https://autre.fr/ échec");
  origines.ajouter("https://poste.fr");
}

TEST(Etat, LesOriginesSontSerialiseesEntreLesFils) {
  Etat etat(solvane::ValeursInitiales{});
  constexpr int kFils = 8;
  constexpr int kOrigines = 500;
  std::atomic<int> ajouts{0};
  std::vector<std::thread> fils;
  for (int f = 0; f < kFils; ++f) {
    fils.emplace_back([&] {
      for (int i = 0; i < kOrigines; ++i) {
        // Check then add under one hold: each origin is added by exactly one thread.
        auto origines = etat.origines_autorisees();
        const std::string origine = "https://serveur" + std::to_string(i) + ".fr";
        if (!origines.contient(origine)) {
          origines.ajouter(origine);
          ++ajouts;
        }
      }
    });
  }
  for (auto& f : fils) f.join();
  EXPECT_EQ(ajouts.load(), kOrigines);
}

}  // namespace
