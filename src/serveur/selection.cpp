#include "serveur/selection.hpp"

#include <memory>

#include "demarrage/commandes.hpp"
#include "etat/etat.hpp"
#include "fenetres/fenetres.hpp"
#include "mise_a_jour/mise_a_jour.hpp"
#include "reglages/reglages.hpp"
#include "serveur/adresse.hpp"
#include "serveur/messages.hpp"

namespace solvane {
namespace {

using framework::json::Value;

// The user's certificate, when the workstation gives one, goes to the server and to the
// sign-in origins only.
framework::Result<void> verifier(framework::App& app, const framework::Url& adresse) {
  OptionsVerification options = app.state<ReglagesVerification>().options;
  const Etat& etat = app.state<Etat>();
  options.authentification_integree = etat.authentification_integree();
  if (const std::optional<CertificatClient>& certificat = etat.certificat_client()) {
    auto charge = charger_certificat(*certificat);
    if (!charge) return charge.failure();
    // A token that needs its PIN has it asked while the check opens it; it is kept nowhere.
    charge->ask_pin = [app]() {
      return app.ask_secret({std::string(messages::kTitreCode), std::string(messages::kTexteCode)});
    };
    options.certificat = std::make_shared<const framework::ClientCertificate>(std::move(*charge));
    options.origines_certificat.push_back(texte_origine(adresse));
    for (const framework::Origin& origine : etat.origines_connexion()) {
      options.origines_certificat.push_back(origine.serialize());
    }
  }
  return verifier_serveur(adresse, options);
}

Value nul() { return Value(nullptr); }

Value optionnel(const std::optional<std::string>& texte) { return texte ? Value(*texte) : Value(nullptr); }

// A check takes seconds, during which the user may leave the server or choose another:
// what it found then concerns a server that is no longer shown.
bool toujours_courant(framework::App& app, const framework::Url& adresse) {
  const auto serveur = app.state<Etat>().serveur_actuel();
  return serveur && serveur->href() == adresse.href();
}

}  // namespace

framework::Result<Value> infos(framework::App& app, const framework::Invocation&) {
  auto& etat = app.state<Etat>();
  const Etat::Connexion connexion = etat.connexion();
  const std::optional<std::string> erreur = etat.erreur();

  Value reponse = Value::object();
  reponse["version"] = app.context().package.version;
  reponse["etat"] = !connexion.serveur ? "premier" : !erreur ? "connexion" : "injoignable";
  reponse["serveur"] = connexion.serveur ? Value(texte_origine(*connexion.serveur)) : Value(nullptr);
  reponse["verrouille"] = connexion.verrouille;
  reponse["erreur"] = optionnel(erreur);
  return reponse;
}

framework::Result<Value> enregistrer_serveur(framework::App& app, const framework::Invocation& appel) {
  auto saisie = framework::json::Fields(appel.args).string("adresse");
  if (!saisie || !saisie->has_value()) return framework::fail("L'argument adresse manque.");
  auto adresse = normaliser_adresse(**saisie);
  if (!adresse) return adresse.failure();
  if (auto verification = verifier(app, *adresse); !verification) return verification.failure();
  if (auto enregistrement = enregistrer_choix_personnel(app.config_dir(), *adresse); !enregistrement) {
    return enregistrement.failure();
  }
  auto& etat = app.state<Etat>();
  etat.remplacer_serveur(*adresse);
  etat.remplacer_erreur(std::nullopt);
  if (auto ouverture = ouvrir_serveur(app, *adresse); !ouverture) return ouverture.failure();
  lancer_verifications_automatiques(app);
  return nul();
}

framework::Result<Value> reessayer(framework::App& app, const framework::Invocation&) {
  auto& etat = app.state<Etat>();
  auto adresse = etat.serveur_actuel();
  if (!adresse) return framework::fail(kAucunServeur);
  auto verification = verifier(app, *adresse);
  if (!toujours_courant(app, *adresse)) {
    if (!etat.serveur_actuel()) return framework::fail(kAucunServeur);
    return nul();  // another server was chosen meanwhile; this retry has nothing to say
  }
  if (!verification) {
    etat.remplacer_erreur(verification.error());
    return verification.failure();
  }
  etat.remplacer_erreur(std::nullopt);
  if (auto ouverture = ouvrir_serveur(app, *adresse); !ouverture) return ouverture.failure();
  lancer_verifications_automatiques(app);
  return nul();
}

framework::Result<Value> commande_changer_de_serveur(framework::App& app, const framework::Invocation&) {
  changer_de_serveur(app);
  return nul();
}

framework::Result<void> ouvrir_serveur(framework::App& app, const framework::Url& adresse) {
  const std::string origine = texte_origine(adresse);
  auto origines = app.state<Etat>().origines_autorisees();  // held until the end
  if (!origines.contient(origine)) {
    const std::string identifiant =
        std::string(commandes::kServeur.identifiant) + "-" + std::to_string(origines.taille() + 1);
    if (auto ajout = app.access().add_capability(capacite(commandes::kServeur, identifiant, {origine + "/*"})); !ajout) {
      return ajout.failure();
    }
    origines.ajouter(origine);
  }
  auto principale = app.window(kPrincipale);
  if (!principale) return framework::fail(kFenetreIntrouvable);
  // Decided on the main thread, where the departure from a server navigates too, so that a
  // server left in the meantime is never shown (nor handed to the browser by the policy).
  return app.on_main_thread([app, principale = *principale, adresse]() mutable -> framework::Result<void> {
    if (!toujours_courant(app, adresse)) return framework::success();
    return principale.navigate(adresse.href());
  });
}

void changer_de_serveur(framework::App& app) {
  if (app.state<Etat>().verrouille()) {
    app.message("L'adresse du serveur est fixée par votre service informatique.")
        .title("Solvane")
        .kind(framework::MessageKind::info)
        .buttons(framework::MessageButtons::ok_custom("OK"))
        .show([](bool) {});
    return;
  }
  app.message("Vous allez quitter ce serveur pour en indiquer un autre.")
      .title("Changer de serveur")
      .kind(framework::MessageKind::info)
      .buttons(framework::MessageButtons::ok_cancel_custom("Changer d'adresse", "Annuler"))
      .show([app](bool confirme) mutable {
        if (!confirme) return;
        auto& etat = app.state<Etat>();
        etat.remplacer_serveur(std::nullopt);
        etat.remplacer_erreur(std::nullopt);
        if (auto principale = app.window(kPrincipale)) {
          (void)principale->navigate(kPageAccueil.href());
        }
      });
}

void connexion_au_demarrage(framework::App app, framework::Url adresse) {
  auto verification = verifier(app, adresse);
  if (!toujours_courant(app, adresse)) return;  // left during the check
  if (verification) {
    // A failed opening is dropped: the start page keeps its connection mode.
    if (ouvrir_serveur(app, adresse)) lancer_verifications_automatiques(app);
    return;
  } else {
    app.state<Etat>().remplacer_erreur(verification.error());
  }
  if (auto principale = app.window(kPrincipale)) (void)principale->eval("window.afficher && window.afficher()");
}

}  // namespace solvane
