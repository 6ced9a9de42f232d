#include "serveur/verification.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "textes_attendus.hpp"

namespace {

using framework::http::RequestError;

using namespace test_support::textes;

struct Cas {
  const char* nom;
  RequestError echec;
  std::string message;
};

RequestError echec(std::vector<std::string> causes, bool delai, bool connexion,
                   std::string description = "request for https://exemple.fr/api/bureau failed") {
  RequestError erreur;
  erreur.description = std::move(description);
  erreur.causes = std::move(causes);
  erreur.timed_out = delai;
  erreur.while_connecting = connexion;
  return erreur;
}

TEST(ClassementDesEchecs, SuitLOrdreCertificatDelaiNomConnexion) {
  const Cas cas[] = {
      {"certificate", echec({"tls", "SSL certificate problem: unable to get local issuer certificate"}, false, true),
       kCertificat},
      {"certificate wins over a time-out", echec({"Certificate check timed out"}, true, true), kCertificat},
      {"trust, in capitals", echec({"peer not TRUSTED"}, false, true), kCertificat},
      {"French keyword in a deeper cause", echec({"handshake", "certificat refusé"}, false, false), kCertificat},
      {"time-out wins over a name failure", echec({"Resolving timed out after 10000 ms"}, true, false), kDelai},
      {"time-out without causes", echec({}, true, false), kDelai},
      {"dns", echec({"DNS error"}, false, true), kIntrouvable},
      {"resolve", echec({"connect", "Could not resolve host: x.invalid"}, false, true), kIntrouvable},
      {"no such host", echec({"lookup: no such host"}, false, false), kIntrouvable},
      {"nodename", echec({"nodename nor servname provided"}, false, false), kIntrouvable},
      {"connection", echec({"could not connect", "os error 111: Connection refused"}, false, true), kConnexion},
      {"other failure keeps the failure's own description",
       echec({"too many redirects"}, false, false, "request for http://h/api/bureau failed: too many redirects"),
       "Le serveur n'a pas pu être joint (request for http://h/api/bureau failed: too many redirects)."},
      {"the failure's own description is not searched",
       echec({"empty reply"}, false, false, "certificate dns resolve trust"),
       "Le serveur n'a pas pu être joint (certificate dns resolve trust)."},
      {"a keyword never spans two causes",
       echec({"re", "solve"}, false, false, "d"), "Le serveur n'a pas pu être joint (d)."},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    EXPECT_EQ(solvane::message_pour_echec(c.echec), c.message);
  }
}

}  // namespace
