// The messages of the server check as the user must read them, written out here rather
// than taken from the program, so that a changed text fails the tests.
#pragma once

namespace test_support::textes {

constexpr char kCertificat[] =
    "Le certificat du serveur n'est pas reconnu par ce poste. Demandez à votre service informatique "
    "d'installer l'autorité de certification de votre organisation.";
constexpr char kDelai[] = "Le serveur ne répond pas (délai dépassé).";
constexpr char kIntrouvable[] = "Serveur introuvable : vérifiez l'adresse.";
constexpr char kConnexion[] = "Connexion au serveur impossible.";
constexpr char kPasSolvane[] = "Ce serveur ne propose pas Solvane.";
constexpr char kSessionRefusee[] =
    "L'identification par votre session Windows (Kerberos) a échoué. Fermez puis rouvrez votre "
    "session, ou demandez à votre service informatique de vérifier votre compte.";
constexpr char kInjoignable[] = "Le serveur n'a pas pu être joint (";  // followed by the client's description

}  // namespace test_support::textes
