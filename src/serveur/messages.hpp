// The texts shown to the user when an address or a server is refused. The start page shows
// them unchanged, so every character counts.
#pragma once

#include <optional>
#include <string_view>

#include "framework/result.hpp"

namespace solvane::messages {

inline constexpr std::string_view kAdresseVide = "Indiquez l'adresse du serveur.";
inline constexpr std::string_view kAdresseInvalide = "Cette adresse n'est pas valable.";
inline constexpr std::string_view kSchemaRefuse = "L'adresse doit commencer par https://.";
inline constexpr std::string_view kCertificat =
    "Le certificat du serveur n'est pas reconnu par ce poste. Demandez à votre service informatique "
    "d'installer l'autorité de certification de votre organisation.";
inline constexpr std::string_view kDelaiDepasse = "Le serveur ne répond pas (délai dépassé).";
inline constexpr std::string_view kServeurIntrouvable = "Serveur introuvable : vérifiez l'adresse.";
inline constexpr std::string_view kConnexionImpossible = "Connexion au serveur impossible.";
// "{}" stands for the HTTP client's description of the failure.
inline constexpr std::string_view kInjoignable = "Le serveur n'a pas pu être joint ({}).";
// "{}" stands for the status code in decimal.
inline constexpr std::string_view kMauvaiseReponse = "Ce serveur ne propose pas Solvane (réponse {}).";
inline constexpr std::string_view kPasSolvane = "Ce serveur ne propose pas Solvane.";
// The server asked for the session's Kerberos ticket and refused the request: no ticket,
// or one it did not accept.
inline constexpr std::string_view kSessionRefusee =
    "L'identification par votre session Windows (Kerberos) a échoué. Fermez puis rouvrez votre "
    "session, ou demandez à votre service informatique de vérifier votre compte.";

// The user's own certificate ("certificatClient"), when it does not open the way.
inline constexpr std::string_view kCertificatFichierAbsent =
    "Le fichier de votre certificat personnel est introuvable. Demandez à votre service informatique de "
    "l'installer.";
inline constexpr std::string_view kCertificatFichierExpose =
    "Votre certificat personnel n'est pas utilisé : son fichier est lisible par d'autres que vous, ou n'est pas "
    "un fichier à vous. Demandez à votre service informatique de le protéger.";
inline constexpr std::string_view kCertificatIllisible =
    "Votre certificat personnel n'a pas pu être lu : vérifiez que votre carte à puce est insérée et que son code "
    "est le bon.";
inline constexpr std::string_view kCertificatExpire =
    "Votre certificat personnel a expiré. Demandez-en un nouveau à votre service informatique.";
inline constexpr std::string_view kCertificatRefuse =
    "Le serveur a refusé votre certificat personnel. Demandez à votre service informatique de vérifier vos accès.";
inline constexpr std::string_view kCertificatDemande =
    "Ce serveur demande un certificat personnel, et ce poste n'en prévoit aucun pour lui. Contactez votre service "
    "informatique.";
// The dialog asking for the smart card's PIN, for the check and for the pages alike.
inline constexpr std::string_view kTitreCode = "Code de la carte à puce";
inline constexpr std::string_view kTexteCode = "Saisissez le code de votre carte à puce pour vous connecter.";
inline constexpr std::string_view kCodeNonSaisi = "Le code de votre carte à puce n'a pas été saisi.";

inline constexpr std::string_view kProxyEnEchec = "Le proxy de ce poste n'a pas permis de joindre le serveur.";

// The sentence the user reads for a failure of this kind, on the start page and on the
// failure pages alike; none for the kinds whose sentence needs more than the kind (the
// user's certificate, a status, any other failure), which each caller words itself.
constexpr std::optional<std::string_view> raison(framework::FailureKind kind) {
  using framework::FailureKind;
  switch (kind) {
    case FailureKind::certificate:
      return kCertificat;
    case FailureKind::timed_out:
      return kDelaiDepasse;
    case FailureKind::host_not_found:
      return kServeurIntrouvable;
    case FailureKind::connection:
      return kConnexionImpossible;
    case FailureKind::proxy:
      return kProxyEnEchec;
    case FailureKind::sign_in_refused:
      return kSessionRefusee;
    case FailureKind::client_certificate:
    case FailureKind::status:
    case FailureKind::too_large:
    case FailureKind::stopped:
    case FailureKind::other:
      break;
  }
  return std::nullopt;
}

}  // namespace solvane::messages
