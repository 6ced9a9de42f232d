// The check that a server really offers the Solvane web application.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/http.hpp"
#include "framework/result.hpp"
#include "framework/url.hpp"

namespace solvane {

// The limit for the whole exchange of one check: connection, TLS, request, head and body.
inline constexpr std::chrono::milliseconds kDelaiVerification{10'000};

// The User-Agent of every request the client makes to a server: "Solvane-Bureau/" and the
// program's version. Defined where the build's version is included, so that a new version
// recompiles one file.
extern const char kAgentUtilisateur[];

struct OptionsVerification {
  std::chrono::milliseconds delai = kDelaiVerification;
  // Tests only: a PEM file of certificate authorities trusted besides the system's.
  std::optional<std::string> autorite_supplementaire;
  // The workstation's origins trusted with the session's Kerberos ticket: the check answers
  // the server's Negotiate challenge only when the server's origin is one of them.
  std::vector<framework::Origin> authentification_integree;
  // The user's certificate, presented to the origins listed (serialised) when one asks.
  std::shared_ptr<const framework::ClientCertificate> certificat;
  std::vector<std::string> origines_certificat;
};

// What kind of failure a check met, for whoever looks into it.
enum class ClasseEchec {
  certificat,
  session,               // the sign-in with the session's ticket was refused
  certificat_personnel,  // the user's certificate is missing, unusable or refused
  delai,
  nom_introuvable,
  connexion,
  proxy,
  reseau,
  reponse,
  pas_solvane,
  interne
};

struct EchecVerification {
  ClasseEchec classe = ClasseEchec::interne;
  std::string message;  // the French text shown to the user
  std::string code;     // the HTTP library's number ("libcurl 60") or the status ("HTTP 404"); may be empty
};

// The class's French name, as a report shows it. Pure.
std::string_view nom_de_classe(ClasseEchec classe);

// The same check as verifier_serveur, telling its failure in full; nothing when it passes.
std::optional<EchecVerification> verifier_serveur_en_detail(const framework::Url& adresse,
                                                            const OptionsVerification& options = {});

// Asks the server at `adresse` (canonical, ending with "/") for "api/bureau" and accepts it
// only if it answers 2xx with a JSON object whose `logiciel` is exactly "solvane". Builds
// a new HTTP client for every call. Blocks for up to the time limit: call it from a
// background thread. Holds no lock and changes no state. Fails with the French text to
// show the user.
framework::Result<void> verifier_serveur(const framework::Url& adresse, const OptionsVerification& options = {});

// Whether the body of "api/bureau" presents Solvane: one JSON object (white space around
// it allowed, no key twice) whose `logiciel` is exactly "solvane". Pure.
bool presente_solvane(std::string_view corps);

// The class of a failure of this kind, as a report names it. Pure.
ClasseEchec classe_pour(framework::FailureKind genre);

// The class of a failed request: the client certificate's problem first, then its kind. Pure.
ClasseEchec classe_pour_echec(const framework::http::RequestError& echec);

// The French text for a failed request: the client certificate's problem first, then the
// sentence of its kind (messages::raison); a failed proxy, and any failure without a
// sentence of its own, keep the HTTP client's description inside kInjoignable. Pure.
std::string message_pour_echec(const framework::http::RequestError& echec);

}  // namespace solvane
