/*
 * Gathers the options of a browsing window and hands them to the framework, which builds it. The
 * look and the texts are fixed; only the label, the address and the right of a page to close its
 * window vary with the arguments. The event handlers pass each event on to the function that
 * decides or reacts, and give its answer back to the framework where one is expected. The choice
 * of a client certificate is made here, from the shared state.
 */
#include "fenetres/fenetres.hpp"

#include "config/commandes.hpp"
#include "etat/etat.hpp"
#include "fenetres/autorisations.hpp"
#include "fenetres/incidents.hpp"
#include "fenetres/navigation.hpp"
#include "reglages/certificat.hpp"
#include "serveur/messages.hpp"
#include "telechargements/tailles.hpp"
#include "telechargements/telechargements.hpp"

namespace solvane {

std::string label_secondaire(std::uint64_t numero) {
  return std::string(kPrefixeSecondaire) + std::to_string(numero);
}

// The command's name comes from the command table, so the script follows a rename there. The
// string is built during static initialisation: a static initialiser in another file must not read
// it.
const std::string script_impression = "window.print = function () { if (window.__BRIDGE__) { "
                                      "window.__BRIDGE__.invoke(\"" +
                                      std::string(commandes::nom(commandes::Commande::imprimer)) + "\"); } };";

namespace {

using CertificatPresente = std::optional<framework::ClientCertificate>;

// The workstation's certificate, for the server's origin and the sign-in origins only; a
// token's PIN is asked by the window itself when the token needs it.
framework::Result<CertificatPresente> certificat_pour(framework::App& app, const framework::Origin& origine) {
  const Etat& etat = app.state<Etat>();
  const std::optional<CertificatClient>& certificat = etat.certificat_client();
  // An empty optional is a success that presents no certificate; a failure means that one was due
  // here and could not be loaded.
  if (!certificat) return CertificatPresente{};
  const std::optional<framework::Url> serveur = etat.serveur_actuel();
  // Without a current server, only the sign-in origins can still match.
  bool listee = serveur && serveur->origin().same_origin(origine);
  for (const framework::Origin& connexion : etat.origines_connexion()) listee = listee || connexion.same_origin(origine);
  // Checked before loading, so that a request from an unlisted origin never makes the certificate
  // be read.
  if (!listee) return CertificatPresente{};
  auto charge = charger_certificat(*certificat);
  if (!charge) return charge.failure();
  return CertificatPresente(std::move(*charge));
}

}  // namespace

framework::Result<framework::Window> construire_fenetre(framework::App& app, const std::string& label,
                                                        framework::WindowUrl adresse) {
  framework::WindowOptions options;
  options.label = label;
  options.url = std::move(adresse);
  options.title = "Solvane";
  options.inner_size = {1280, 820};
  options.min_inner_size = framework::Size{900, 600};
  options.zoom_hotkeys = true;
  // A window a page opened may be closed by it; the main window only by the user.
  options.page_may_close = label != kPrincipale;
  options.main_frame_scripts = {script_impression};
  options.find_texts = {"Rechercher dans la page", "Précédent", "Suivant", "Fermer la recherche",
                        "{current} sur {total}", "Aucun résultat"};
  options.download_texts = {"Annuler", avancement};
  // Each handler keeps its own handle on the application.
  options.on_navigation = [app](const framework::Url& url) mutable { return autoriser_navigation(app, url); };
  options.on_new_window = [app](const framework::Url& url) mutable { traiter_nouvelle_fenetre(app, url); };
  // The request's handler must return the answer, which lets the framework go on with the download
  // or not; the one for its end only reports.
  options.on_download_requested = [app](framework::DownloadRequest& demande) mutable {
    return gerer_telechargement(app, demande);
  };
  options.on_download_finished = [app](const framework::DownloadFinished& fin) mutable {
    gerer_telechargement(app, fin);
  };
  // The label is captured by value: the handler runs after this function has returned, when the
  // caller's string may be gone.
  options.on_load_failed = [app, label](const framework::LoadFailure& echec) mutable {
    page_inaccessible(app, label, echec);
  };
  options.on_web_process_ended = [app, label](const framework::WebProcessEnded& fin) mutable {
    page_arretee(app, label, fin);
  };
  options.on_permission_request = [app](const framework::PermissionRequest& demande) {
    return decider_autorisation(app, demande);
  };
  options.on_client_certificate = [app](const framework::Origin& origine) mutable {
    return certificat_pour(app, origine);
  };
  options.pin_texts = {std::string(messages::kTitreCode), std::string(messages::kTexteCode)};
  return app.build_window(std::move(options));
}

}  // namespace solvane
