// The support report: what the client sees of its installation, its settings, its server
// and its machine, in French, one fact a line, so that an IT department can tell from it
// alone why a client cannot reach its server. Nothing personal goes in: no cookie, no page
// address (only origins), no credential.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostic/journal.hpp"
#include "framework/diagnostics.hpp"
#include "framework/http.hpp"
#include "framework/result.hpp"
#include "reglages/reglages.hpp"
#include "serveur/verification.hpp"

namespace solvane {

// How the program is installed, as its updates see it.
enum class Installation {
  gestionnaire_de_paquets,  // the system's package manager installs the updates
  paquet_propre,            // a bundle of its own, which updates itself
  dossier_quelconque,       // a folder that is not a bundle of its own: no update in place
};

// Where the server address comes from.
enum class Provenance { aucune, poste_impose, poste_propose, personnel };

struct FaitsDiagnostic {
  JournalDeSession::Instant quand;
  std::string version;
  std::string construction;  // platform, build type, compiler

  Installation installation = Installation::dossier_quelconque;
  std::string emplacement;           // the bundle, or the executable's folder; empty when unknown
  bool droits_administrateur = false;  // a bundle its user may not replace (pkexec)
  std::string detail_installation;   // why not a bundle of its own

  std::string chemin_poste;
  LecturePoste poste;
  // The personal file's path, or why it has none (no home folder).
  framework::Result<std::string> chemin_personnel = framework::fail("");
  enum class Personnel { non_lu, absent, ignore, lu };  // non_lu: an imposed server leaves it unread
  Personnel personnel = Personnel::absent;
  std::optional<std::string> serveur_personnel;  // as written, when read

  std::optional<std::string> serveur;  // canonical
  Provenance provenance = Provenance::aucune;
  bool mises_a_jour = true;

  // The proxies the desktop names for the server (credentials already replaced), when a
  // server is known.
  std::optional<framework::Result<std::vector<std::string>>> proxies;
  struct Verification {
    std::chrono::milliseconds duree{0};
    std::optional<EchecVerification> echec;  // nothing: passed
  };
  std::optional<Verification> verification;
  // None when no server is known or it is not https.
  std::optional<framework::Result<framework::http::PeerCertificate>> certificat;

  framework::diagnostics::Platform plateforme;

  // What the running instance has seen; none for the command line.
  struct Session {
    std::optional<JournalDeSession::MiseAJour> mise_a_jour;
    std::vector<JournalDeSession::Incident> incidents;
  };
  std::optional<Session> session;
};

// A key of the workstation file as the report shows it: its name and its value as read.
struct CleDuPoste {
  std::string_view nom;
  std::string (*valeur)(const ReglagesDuPoste& reglages);
};

// The keys the client reads in the workstation file, in the report's order. Any other key
// in the file is reported as unknown. Pure.
const std::vector<CleDuPoste>& cles_du_poste();

// The report, one "Nom : valeur" fact a line, in sections. Pure but for the local time zone.
std::string rapport_de_diagnostic(const FaitsDiagnostic& faits);

// The command line's exit status: 0 the check passed, 1 it failed, 2 no server is known. Pure.
int code_de_sortie(const FaitsDiagnostic& faits);

}  // namespace solvane
