/*
 * Checks that an address answers as a Solvane server, and turns what goes wrong into a class, a
 * sentence for the user and a technical detail. The detailed check builds an HTTP client from the
 * options, sends one GET and examines the outcome in order: transport failure, status, then body.
 * The plain check runs the same path and keeps only the sentence. No state is shared between
 * calls: the address and the options decide everything on this side.
 */
#include "serveur/verification.hpp"

#include <algorithm>
#include <string_view>
#include <utility>
#include <variant>

#include "config/version.hpp"
#include "framework/json.hpp"
#include "reglages/certificat.hpp"
#include "serveur/messages.hpp"

namespace solvane {

const char kAgentUtilisateur[] = "Solvane-Bureau/" SOLVANE_VERSION_TEXTE;

namespace {

constexpr std::string_view kChemin = "api/bureau";
constexpr std::string_view kLogiciel = "solvane";

// `modele` must contain "{}": without it, find returns npos and replace throws std::out_of_range.
// Only the first "{}" is filled, and braces inside `valeur` stay as they are.
std::string remplir(std::string_view modele, std::string_view valeur) {
  std::string texte(modele);
  texte.replace(texte.find("{}"), 2, valeur);
  return texte;
}

}  // namespace

// The comparison is exact: {"logiciel": "solvane"} passes, while "Solvane", an absent field or a
// body that is no JSON object gives false. Other fields are ignored.
bool presente_solvane(std::string_view corps) {
  auto objet = framework::json::parse_object(corps);
  if (!objet) return false;
  auto logiciel = framework::json::Fields(*objet).string("logiciel");
  return logiciel && logiciel->has_value() && **logiciel == kLogiciel;
}

ClasseEchec classe_pour(framework::FailureKind genre) {
  using framework::FailureKind;
  switch (genre) {
    case FailureKind::certificate:
      return ClasseEchec::certificat;
    case FailureKind::sign_in_refused:
      return ClasseEchec::session;
    case FailureKind::client_certificate:
      return ClasseEchec::certificat_personnel;
    case FailureKind::timed_out:
      return ClasseEchec::delai;
    case FailureKind::host_not_found:
      return ClasseEchec::nom_introuvable;
    case FailureKind::connection:
      return ClasseEchec::connexion;
    case FailureKind::proxy:
      return ClasseEchec::proxy;
    // These kinds have no class of their own and share `reseau` with any value the switch does not
    // list.
    case FailureKind::status:
    case FailureKind::too_large:
    case FailureKind::stopped:
    case FailureKind::other:
      break;
  }
  return ClasseEchec::reseau;
}

ClasseEchec classe_pour_echec(const framework::http::RequestError& echec) {
  // Tested before the kind, so a certificate problem keeps its own class whatever kind accompanies
  // it; message_pour_echec uses the same order, which keeps class and sentence in agreement.
  if (echec.client_certificate) return ClasseEchec::certificat_personnel;
  return classe_pour(echec.kind);
}

std::string message_pour_echec(const framework::http::RequestError& echec) {
  if (echec.client_certificate) return std::string(message_certificat(*echec.client_certificate));
  // A failed proxy is named in the HTTP client's description: the user, or IT, reads which.
  if (echec.kind != framework::FailureKind::proxy) {
    if (auto raison = messages::raison(echec.kind)) return std::string(*raison);
  }
  return remplir(messages::kInjoignable, echec.description);
}

std::string_view nom_de_classe(ClasseEchec classe) {
  switch (classe) {
    case ClasseEchec::certificat:
      return "certificat";
    case ClasseEchec::session:
      return "identification par la session";
    case ClasseEchec::certificat_personnel:
      return "certificat personnel";
    case ClasseEchec::delai:
      return "délai dépassé";
    case ClasseEchec::nom_introuvable:
      return "nom introuvable";
    case ClasseEchec::connexion:
      return "connexion";
    case ClasseEchec::proxy:
      return "proxy";
    case ClasseEchec::reseau:
      return "réseau";
    case ClasseEchec::reponse:
      return "réponse HTTP";
    case ClasseEchec::pas_solvane:
      return "pas un serveur Solvane";
    case ClasseEchec::interne:
      break;
  }
  return "interne";
}

// An empty result means success.
std::optional<EchecVerification> verifier_serveur_en_detail(const framework::Url& adresse,
                                                            const OptionsVerification& options) {
  framework::http::ClientOptions client_options;
  client_options.user_agent = kAgentUtilisateur;
  client_options.overall_timeout = options.delai;
  client_options.max_redirects = 10;
  client_options.extra_ca_file = options.autorite_supplementaire;
  // A refused status is reported as soon as it arrives: its body is not read.
  client_options.skip_failed_bodies = true;
  // The session's ticket goes only where the workstation file says.
  const framework::Origin origine = adresse.origin();
  // Decided once, from the origin of the address being checked; an empty list leaves it off.
  client_options.negotiate =
      std::any_of(options.authentification_integree.begin(), options.authentification_integree.end(),
                  [&](const framework::Origin& listee) { return listee.same_origin(origine); });
  client_options.client_certificate = options.certificat;
  client_options.client_certificate_origins = options.origines_certificat;
  auto client = framework::http::Client::create(std::move(client_options));
  if (!client) return EchecVerification{ClasseEchec::interne, client.error(), ""};

  auto cible = framework::Url::parse(kChemin, &adresse);
  if (!cible) return EchecVerification{ClasseEchec::interne, cible.error(), ""};

  const framework::http::Outcome issue = client->get(cible->href());
  if (const auto* echec = std::get_if<framework::http::RequestError>(&issue)) {
    return EchecVerification{classe_pour_echec(*echec), message_pour_echec(*echec),
                             echec->code != 0 ? "libcurl " + std::to_string(echec->code) : ""};
  }
  const auto& reponse = std::get<framework::http::Response>(issue);
  const std::string statut = "HTTP " + std::to_string(reponse.status);
  // Must precede the body test, since a refused status comes without its body. A 404 gives "Ce
  // serveur ne propose pas Solvane (réponse 404)." with the detail "HTTP 404".
  if (reponse.status < 200 || reponse.status > 299) {
    return EchecVerification{ClasseEchec::reponse, remplir(messages::kMauvaiseReponse, std::to_string(reponse.status)),
                             statut};
  }
  // A body that failed to arrive counts as a wrong one, so the detail here can read "HTTP 200".
  if (reponse.body_error || !presente_solvane(reponse.body)) {
    return EchecVerification{ClasseEchec::pas_solvane, std::string(messages::kPasSolvane), statut};
  }
  return std::nullopt;
}

framework::Result<void> verifier_serveur(const framework::Url& adresse, const OptionsVerification& options) {
  if (auto echec = verifier_serveur_en_detail(adresse, options)) return framework::fail(std::move(echec->message));
  return framework::success();
}

}  // namespace solvane
