#include "serveur/verification.hpp"

#include <algorithm>
#include <cctype>
#include <initializer_list>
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

std::string remplir(std::string_view modele, std::string_view valeur) {
  std::string texte(modele);
  texte.replace(texte.find("{}"), 2, valeur);
  return texte;
}

// Each cause in lowercase followed by one space, from the outermost to the deepest.
std::string texte_des_causes(const framework::http::RequestError& echec) {
  std::string texte;
  for (const std::string& cause : echec.causes) {
    for (char c : cause) texte += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    texte += ' ';
  }
  return texte;
}

bool contient_un(std::string_view texte, std::initializer_list<std::string_view> mots) {
  return std::any_of(mots.begin(), mots.end(), [&](std::string_view mot) { return texte.find(mot) != std::string_view::npos; });
}

}  // namespace

bool presente_solvane(std::string_view corps) {
  auto objet = framework::json::parse_object(corps);
  if (!objet) return false;
  auto logiciel = framework::json::Fields(*objet).string("logiciel");
  return logiciel && logiciel->has_value() && **logiciel == kLogiciel;
}

std::string message_pour_echec(const framework::http::RequestError& echec) {
  if (echec.negotiate_refused) return std::string(messages::kSessionRefusee);
  if (echec.client_certificate) return std::string(message_certificat(*echec.client_certificate));
  const std::string causes = texte_des_causes(echec);
  if (contient_un(causes, {"certificate", "certificat", "trust"})) return std::string(messages::kCertificat);
  if (echec.timed_out) return std::string(messages::kDelaiDepasse);
  if (contient_un(causes, {"dns", "resolve", "no such host", "nodename"})) {
    return std::string(messages::kServeurIntrouvable);
  }
  if (echec.while_connecting) return std::string(messages::kConnexionImpossible);
  return remplir(messages::kInjoignable, echec.description);
}

framework::Result<void> verifier_serveur(const framework::Url& adresse, const OptionsVerification& options) {
  framework::http::ClientOptions client_options;
  client_options.user_agent = kAgentUtilisateur;
  client_options.overall_timeout = options.delai;
  client_options.max_redirects = 10;
  client_options.extra_ca_file = options.autorite_supplementaire;
  // A refused status is reported as soon as it arrives: its body is not read.
  client_options.skip_failed_bodies = true;
  // The session's ticket goes only where the workstation file says.
  const framework::Origin origine = adresse.origin();
  client_options.negotiate =
      std::any_of(options.authentification_integree.begin(), options.authentification_integree.end(),
                  [&](const framework::Origin& listee) { return listee.same_origin(origine); });
  client_options.client_certificate = options.certificat;
  client_options.client_certificate_origins = options.origines_certificat;
  auto client = framework::http::Client::create(std::move(client_options));
  if (!client) return client.failure();

  auto cible = framework::Url::parse(kChemin, &adresse);
  if (!cible) return cible.failure();

  const framework::http::Outcome issue = client->get(cible->href());
  if (const auto* echec = std::get_if<framework::http::RequestError>(&issue)) {
    return framework::fail(message_pour_echec(*echec));
  }
  const auto& reponse = std::get<framework::http::Response>(issue);
  if (reponse.status < 200 || reponse.status > 299) {
    return framework::fail(remplir(messages::kMauvaiseReponse, std::to_string(reponse.status)));
  }
  if (reponse.body_error || !presente_solvane(reponse.body)) return framework::fail(std::string(messages::kPasSolvane));
  return framework::success();
}

}  // namespace solvane
