// The messages of the server check as the user must read them, written out here rather
// than taken from the program, so that a changed text fails the tests.
#pragma once

namespace test_support::textes {

// Compared whole by the check's tests, so accents, spaces and punctuation all count. Adjacent
// literals are joined as they stand; the space ending each piece separates the words.
constexpr char kCertificat[] =
    "Le certificat du serveur n'est pas reconnu par ce poste. Demandez à votre service informatique "
    "d'installer l'autorité de certification de votre organisation.";
// For a server that sends nothing at all; a body that stalls after a 2xx status gives
// `kPasSolvane` instead.
constexpr char kDelai[] = "Le serveur ne répond pas (délai dépassé).";
constexpr char kIntrouvable[] = "Serveur introuvable : vérifiez l'adresse.";
// Covers both a refused connection and an https address whose port does not speak TLS.
constexpr char kConnexion[] = "Connexion au serveur impossible.";
// For a 2xx answer without a valid presentation. Other statuses add "(réponse 404)" or the like
// before the full stop, and the tests write that text out in full.
constexpr char kPasSolvane[] = "Ce serveur ne propose pas Solvane.";
constexpr char kSessionRefusee[] =
    "L'identification par votre session Windows (Kerberos) a échoué. Fermez puis rouvrez votre "
    "session, ou demandez à votre service informatique de vérifier votre compte.";
// A prefix only: compare it with starts_with, never for equality.
constexpr char kInjoignable[] = "Le serveur n'a pas pu être joint (";  // followed by the client's description


// The user's own certificate.
constexpr char kCertificatFichierAbsent[] =
    "Le fichier de votre certificat personnel est introuvable. Demandez à votre service informatique de "
    "l'installer.";
// One text for two causes: a file others can read, and a file the user does not own.
constexpr char kCertificatFichierExpose[] =
    "Votre certificat personnel n'est pas utilisé : son fichier est lisible par d'autres que vous, ou n'est pas "
    "un fichier à vous. Demandez à votre service informatique de le protéger.";
constexpr char kCertificatIllisible[] =
    "Votre certificat personnel n'a pas pu être lu : vérifiez que votre carte à puce est insérée et que son code "
    "est le bon.";
constexpr char kCodeNonSaisi[] = "Le code de votre carte à puce n'a pas été saisi.";
constexpr char kTitreCode[] = "Code de la carte à puce";
constexpr char kTexteCode[] = "Saisissez le code de votre carte à puce pour vous connecter.";
constexpr char kCertificatExpire[] = "Votre certificat personnel a expiré. Demandez-en un nouveau à votre service informatique.";
constexpr char kCertificatRefuse[] =
    "Le serveur a refusé votre certificat personnel. Demandez à votre service informatique de vérifier vos accès.";
// Here no certificate is configured for the server, whereas `kCertificatRefuse` is about one the
// server turned down.
constexpr char kCertificatDemande[] =
    "Ce serveur demande un certificat personnel, et ce poste n'en prévoit aucun pour lui. Contactez votre service "
    "informatique.";

}  // namespace test_support::textes
