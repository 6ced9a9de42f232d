// The two settings files: the workstation's, placed by the IT department and only read, and
// the user's own "serveur.json", written after a successful server check. Reading never
// fails: a missing, unreadable or malformed file is simply absent.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.hpp"
#include "framework/url.hpp"
#include "reglages/certificat.hpp"

namespace solvane {

// The workstation file's name in the platform's workstation folder (App::system_config_dir(),
// a fixed path never taken from the environment, so that a user cannot escape an address
// the organisation imposes).
inline constexpr char kNomReglagesDuPoste[] = "configuration.json";
inline constexpr char kNomChoixPersonnel[] = "serveur.json";

struct ReglagesDuPoste {
  std::optional<std::string> serveur;           // not normalised yet
  std::optional<bool> verrouiller_serveur;
  std::optional<bool> mises_a_jour;
  // "originesConnexion": where the organisation signs its users in (an identity provider).
  std::vector<framework::Origin> origines_connexion;
  // Its entries that are no valid origin (or the whole value, when it is no list), in
  // JSON as written: left out, and reported once by the reader.
  std::vector<std::string> origines_ignorees;
  // "authentificationIntegree": the origins trusted with the session's Kerberos ticket (HTTP
  // Negotiate), in the same form, and its ignored entries alike.
  std::vector<framework::Origin> authentification_integree;
  std::vector<std::string> authentification_ignoree;

  // "certificatClient": the user's certificate for the server and the sign-in origins.
  std::optional<CertificatClient> certificat_client;
  // Its value in JSON as written, when it is none: left out, and reported once by the reader.
  std::optional<std::string> certificat_ignore;
};

struct ChoixPersonnel {
  std::optional<std::string> serveur;  // not normalised yet
};

// What start-up puts into `Etat`.
struct ValeursInitiales {
  std::optional<framework::Url> serveur;  // canonical
  bool verrouille = false;
  bool mises_a_jour = true;
  std::vector<framework::Origin> origines_connexion;
  std::vector<framework::Origin> authentification_integree;
  std::optional<CertificatClient> certificat_client;
};

// Decode the text of the workstation file (leading byte-order marks skipped) and of the
// personal file (none allowed). Nothing when the text is not a valid file. Pure.
std::optional<ReglagesDuPoste> decoder_reglages_du_poste(std::string_view texte);
// The same, failing with the decoder's reason (in English) when the text is not a valid file.
framework::Result<ReglagesDuPoste> analyser_reglages_du_poste(std::string_view texte);
std::optional<ChoixPersonnel> decoder_choix_personnel(std::string_view texte);

// Reads the workstation file (leading byte-order marks skipped). Nothing when it is missing,
// unreadable, not a small regular file (a FIFO, a device, a huge file) or invalid; never
// reports why. Each ignored entry of a list of origins ("originesConnexion",
// "authentificationIntegree"), and an ignored "certificatClient", is reported on standard
// error, so read it once. Any thread.
std::optional<ReglagesDuPoste> lire_reglages_du_poste(const std::filesystem::path& chemin);

// The workstation file as a support report tells it: whether it is there and was read,
// why not, and every key it holds.
struct LecturePoste {
  enum class Etat { absent, illisible, invalide, lu };
  Etat etat = Etat::absent;
  std::string raison;                     // why `illisible` or `invalide`, in the reader's words
  std::optional<ReglagesDuPoste> reglages;  // when `lu`
  std::vector<std::string> cles;          // the keys of the file's object, in its order
};

// Reads the workstation file at `chemin` as lire_reglages_du_poste does, but says nothing
// on standard error. Any thread.
LecturePoste lire_reglages_du_poste_en_detail(const std::filesystem::path& chemin);

// Reads "serveur.json" in `dossier` (no byte-order mark allowed). Nothing when the directory
// could not be resolved or the file is missing, unreadable, not a small regular file or
// invalid. Any thread.
std::optional<ChoixPersonnel> lire_choix_personnel(const framework::Result<std::filesystem::path>& dossier);

// The keys of the workstation file that hold a list of origins.
inline constexpr char kCleOriginesConnexion[] = "originesConnexion";
inline constexpr char kCleAuthentificationIntegree[] = "authentificationIntegree";

// The line reporting an ignored entry (`entree` in JSON) of the list of origins `cle` of the
// workstation file at `chemin`, and the reason alone.
std::string signalement_origine_ignoree(const std::filesystem::path& chemin, std::string_view cle,
                                        std::string_view entree);
std::string raison_origine_ignoree(std::string_view entree);

// Chooses the start-up values. The sign-in origins, those trusted with the session's ticket
// and the certificate come from the workstation file alone. `lire_personnel` is called only when the workstation does
// not impose a valid server, so an imposed server leaves the personal file unread.
// Addresses that fail normalisation are dropped silently.
ValeursInitiales valeurs_initiales(const std::optional<ReglagesDuPoste>& poste,
                                   const std::function<std::optional<ChoixPersonnel>()>& lire_personnel);

// The exact bytes saved for `adresse`: "{", LF, two spaces, "serveur": "<address>", LF, "}".
std::string contenu_choix_personnel(const framework::Url& adresse);

// Saves `adresse` (canonical) as "serveur.json" in `dossier`, creating the directory and its
// parents. The file is replaced whole, so a failed save leaves the previous one intact.
// Fails with the framework's text when the directory is unknown, the system's text alone
// when it cannot be created, and "Impossible d'enregistrer l'adresse : " followed by the
// system's text when the file cannot be written. Any thread; takes no lock.
framework::Result<void> enregistrer_choix_personnel(const framework::Result<std::filesystem::path>& dossier,
                                                    const framework::Url& adresse);

}  // namespace solvane
