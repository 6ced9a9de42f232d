// The texts shown to the user when an address or a server is refused. The start page shows
// them unchanged, so every character counts.
#pragma once

#include <string_view>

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

}  // namespace solvane::messages
