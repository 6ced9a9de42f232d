// "certificatClient" of the workstation file: where the user's certificate comes from, for
// the server and the sign-in origins that ask for one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "framework/client_certificate.hpp"
#include "framework/result.hpp"

namespace solvane {

struct CertificatClient {
  enum class Source { pkcs11, fichier };
  Source source = Source::fichier;
  // pkcs11: the URI as written ("pkcs11:token=…;object=…"). fichier: the path below the
  // user's home folder, without its "~/".
  std::string valeur;
};

// Reads the key's value: a PKCS#11 URI, or a path "~/…" with no ".." component. Nothing
// when it is neither. Pure.
std::optional<CertificatClient> lire_certificat_client(std::string_view texte);

// The line reporting an ignored value of "certificatClient" (`valeur` in JSON) of the
// workstation file at `chemin`, and the reason alone.
std::string signalement_certificat_ignore(const std::filesystem::path& chemin, std::string_view valeur);
std::string raison_certificat_ignore(std::string_view valeur);

// The certificate to present: the PEM file read below the user's home folder ($HOME; one
// opening, no symbolic link followed, refused unless the user alone may read it), or the
// token's URI with `code` as its PIN. Fails with the French text to show the user. Any thread.
framework::Result<framework::ClientCertificate> charger_certificat(const CertificatClient& certificat,
                                                                 framework::SecretText code = {});

// The French text for a client certificate that did not open the way. Pure.
std::string_view message_certificat(framework::ClientCertificateProblem probleme);

}  // namespace solvane
