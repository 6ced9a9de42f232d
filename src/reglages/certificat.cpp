/*
 * Turns the text of a certificate setting into a source and a value, then into the certificate the
 * framework presents. Reading the setting looks only at the text: its prefix separates a PKCS#11
 * URI from a path below the home folder. Loading takes that result and either passes the URI on
 * with its PIN or reads the file, and fails with a text meant for the user. Nothing is kept
 * between calls.
 */
#include "reglages/certificat.hpp"

#include <cstdlib>

#include "framework/files.hpp"
#include "serveur/messages.hpp"

namespace solvane {
namespace {

constexpr std::string_view kPrefixePkcs11 = "pkcs11:";
constexpr std::string_view kPrefixePersonnel = "~/";
// A certificate, its chain and its key take a few kilobytes.
constexpr std::size_t kTailleMaximale = 256 * 1024;

}  // namespace

std::optional<CertificatClient> lire_certificat_client(std::string_view texte) {
  // The prefix alone is not a URI: "pkcs11:" fails this test, then the "~/" test, and is rejected.
  if (texte.starts_with(kPrefixePkcs11) && texte.size() > kPrefixePkcs11.size()) {
    return CertificatClient{CertificatClient::Source::pkcs11, std::string(texte)};
  }
  if (!texte.starts_with(kPrefixePersonnel)) return std::nullopt;
  const std::filesystem::path chemin(texte.substr(kPrefixePersonnel.size()));
  // With "~/" cut off, "~//etc/x" leaves the absolute "/etc/x", which is no longer below the home
  // folder. "~/" leaves nothing and "~/certs/" names no file.
  if (chemin.empty() || chemin.is_absolute() || !chemin.has_filename()) return std::nullopt;
  // Whole components are compared, so "~/a/../b" is rejected while "~/a..b" is accepted.
  for (const auto& partie : chemin) {
    if (partie == "..") return std::nullopt;
  }
  return CertificatClient{CertificatClient::Source::fichier, chemin.string()};
}

std::string signalement_certificat_ignore(const std::filesystem::path& chemin, std::string_view valeur) {
  return chemin.string() + " : certificatClient : " + raison_certificat_ignore(valeur);
}

std::string raison_certificat_ignore(std::string_view valeur) {
  return std::string(valeur) + " n'est ni une URI pkcs11: ni un chemin ~/… dans le dossier personnel ; valeur ignorée.";
}

framework::Result<framework::ClientCertificate> charger_certificat(const CertificatClient& certificat,
                                                                 framework::SecretText code) {
  framework::ClientCertificate charge;
  // Nothing is opened or checked for a token, so this branch cannot fail.
  if (certificat.source == CertificatClient::Source::pkcs11) {
    charge.source = framework::ClientCertificate::Source::pkcs11;
    charge.uri = certificat.valeur;
    charge.pin = std::move(code);
    return charge;
  }
  // "~/" is the user's own home, as the shell reads it.
  const char* dossier_personnel = std::getenv("HOME");
  // An unset, empty or relative HOME is told as a missing file. A relative one would make the path
  // depend on the current directory.
  if (dossier_personnel == nullptr || *dossier_personnel != '/') {
    return framework::fail(std::string(messages::kCertificatFichierAbsent));
  }
  framework::files::PrivateFile fichier =
      framework::files::read_private_file(dossier_personnel, certificat.valeur, kTailleMaximale);
  switch (fichier.status) {
    case framework::files::PrivateFile::Status::missing:
      return framework::fail(std::string(messages::kCertificatFichierAbsent));
    case framework::files::PrivateFile::Status::refused:
      return framework::fail(std::string(messages::kCertificatFichierExpose));
    case framework::files::PrivateFile::Status::read:
      break;
  }
  charge.source = framework::ClientCertificate::Source::pem;
  charge.pem = std::move(fichier.content);
  return charge;
}

std::string_view message_certificat(framework::ClientCertificateProblem probleme) {
  switch (probleme) {
    case framework::ClientCertificateProblem::unavailable:
      return messages::kCertificatIllisible;
    case framework::ClientCertificateProblem::no_pin:
      return messages::kCodeNonSaisi;
    case framework::ClientCertificateProblem::expired:
      return messages::kCertificatExpire;
    case framework::ClientCertificateProblem::refused:
      return messages::kCertificatRefuse;
    case framework::ClientCertificateProblem::required:
      break;
  }
  // Reached for `required`, and for any value outside the enumeration, so there is a text in every
  // case.
  return messages::kCertificatDemande;
}

}  // namespace solvane
