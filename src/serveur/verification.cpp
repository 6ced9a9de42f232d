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

ClasseEchec classe_pour_echec(const framework::http::RequestError& echec) {
  if (echec.negotiate_refused) return ClasseEchec::session;
  if (echec.client_certificate) return ClasseEchec::certificat_personnel;
  const std::string causes = texte_des_causes(echec);
  if (contient_un(causes, {"certificate", "certificat", "trust"})) return ClasseEchec::certificat;
  if (echec.timed_out) return ClasseEchec::delai;
  if (contient_un(causes, {"dns", "resolve", "no such host", "nodename"})) return ClasseEchec::nom_introuvable;
  if (echec.while_connecting) return ClasseEchec::connexion;
  return echec.proxy_failed ? ClasseEchec::proxy : ClasseEchec::reseau;
}

std::string message_pour_echec(const framework::http::RequestError& echec) {
  if (echec.negotiate_refused) return std::string(messages::kSessionRefusee);
  if (echec.client_certificate) return std::string(message_certificat(*echec.client_certificate));
  switch (classe_pour_echec(echec)) {
    case ClasseEchec::certificat:
      return std::string(messages::kCertificat);
    case ClasseEchec::delai:
      return std::string(messages::kDelaiDepasse);
    case ClasseEchec::nom_introuvable:
      return std::string(messages::kServeurIntrouvable);
    case ClasseEchec::connexion:
      return std::string(messages::kConnexionImpossible);
    default:
      return remplir(messages::kInjoignable, echec.description);
  }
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
  if (reponse.status < 200 || reponse.status > 299) {
    return EchecVerification{ClasseEchec::reponse, remplir(messages::kMauvaiseReponse, std::to_string(reponse.status)),
                             statut};
  }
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
