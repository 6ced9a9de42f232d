/*
 * Checks how a failed request is put into words and sorted into a class for the user. Each row of
 * one table holds a RequestError, the exact sentence expected from message_pour_echec and the
 * value expected from classe_pour_echec. Failures with a sentence of their own are compared with
 * the shared expected texts, while proxy and other failures must carry their description in
 * parentheses.
 */
#include "serveur/verification.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "textes_attendus.hpp"

namespace {

using framework::FailureKind;
using framework::http::RequestError;
using solvane::ClasseEchec;

using namespace test_support::textes;

// Sets only the kind and the description, so client_certificate keeps its default unless a test
// fills it in afterwards.
RequestError echec(FailureKind genre, std::string description = "request for https://exemple.fr/api/bureau failed") {
  RequestError erreur;
  erreur.kind = genre;
  erreur.description = std::move(description);
  return erreur;
}

// The kind alone decides; the words of the description (the HTTP library's, often naming
// the host) are only ever shown, inside the sentence for failures without one of their own.
TEST(ClassementDesEchecs, ChaqueGenreASaPhraseEtLesAutresGardentLaDescription) {
  RequestError certificat_refuse = echec(FailureKind::client_certificate);
  certificat_refuse.client_certificate = framework::ClientCertificateProblem::refused;
  // The kind stays connection here, yet the expected class is certificat_personnel: a
  // client_certificate problem set on the error is looked at before the connection sentence is
  // chosen.
  RequestError certificat_sur_connexion = echec(FailureKind::connection);
  certificat_sur_connexion.client_certificate = framework::ClientCertificateProblem::required;
  // The message is a std::string so that EXPECT_EQ compares text and not pointers.
  const struct {
    const char* nom;
    RequestError echec;
    std::string message;
    ClasseEchec classe;
  } cas[] = {
      {"certificate", echec(FailureKind::certificate), kCertificat, ClasseEchec::certificat},
      {"time-out", echec(FailureKind::timed_out), kDelai, ClasseEchec::delai},
      {"unknown name", echec(FailureKind::host_not_found), kIntrouvable, ClasseEchec::nom_introuvable},
      {"connection", echec(FailureKind::connection), kConnexion, ClasseEchec::connexion},
      {"session sign-in refused", echec(FailureKind::sign_in_refused), kSessionRefusee, ClasseEchec::session},
      {"the user's certificate refused", certificat_refuse, kCertificatRefuse, ClasseEchec::certificat_personnel},
      {"a certificate asked for wins over the connection it broke", certificat_sur_connexion, kCertificatDemande,
       ClasseEchec::certificat_personnel},
      {"a proxy keeps the description that names it",
       echec(FailureKind::proxy, "request for https://exemple.fr/api/bureau failed: the proxy http://p:3128 could not be reached"),
       "Le serveur n'a pas pu être joint (request for https://exemple.fr/api/bureau failed: the proxy http://p:3128 could "
       "not be reached).",
       ClasseEchec::proxy},
      {"another failure keeps its description",
       echec(FailureKind::other, "request for http://h/api/bureau failed: too many redirects"),
       "Le serveur n'a pas pu être joint (request for http://h/api/bureau failed: too many redirects).",
       ClasseEchec::reseau},
      {"words in the description decide nothing", echec(FailureKind::other, "certificate dns resolve trust timed out"),
       "Le serveur n'a pas pu être joint (certificate dns resolve trust timed out).", ClasseEchec::reseau},
  };
  // EXPECT, not ASSERT, lets the remaining rows run after a mismatch, and the trace names the row
  // that failed.
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    EXPECT_EQ(solvane::message_pour_echec(c.echec), c.message);
    EXPECT_EQ(solvane::classe_pour_echec(c.echec), c.classe);
  }
}

}  // namespace
