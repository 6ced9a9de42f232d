/*
 * Turns facts already gathered into the French text of the support report, and into the exit
 * status of the command line. rapport_de_diagnostic creates one Texte and passes it to the section
 * helpers in turn; they append their titles and facts, so the order of the calls is the order of
 * the page. Facts that were not gathered are empty optionals, and the helpers either leave their
 * line out or say in words why it is missing. The table returned by cles_du_poste both lists the
 * workstation keys with their values and decides which keys of the file count as unknown.
 */
#include "diagnostic/rapport.hpp"

#include <algorithm>
#include <ctime>
#include <utility>

#include "framework/json.hpp"
#include "serveur/adresse.hpp"

namespace solvane {
namespace {

using Diagnostic = FaitsDiagnostic;

// Formats in the machine's local time zone. strftime returns 0 when the text and its final null do
// not fit, so a format too long for the buffer gives an empty string; the longest one used here,
// with date and offset, takes 25 of the 64 characters.
std::string heure(JournalDeSession::Instant quand, const char* format) {
  const std::time_t t = std::chrono::system_clock::to_time_t(quand);
  std::tm local{};
  // localtime_r fills a structure of our own, where localtime would use one shared by the whole
  // process; the running client builds its report on a background task.
  localtime_r(&t, &local);
  char texte[64];
  const std::size_t longueur = std::strftime(texte, sizeof texte, format, &local);
  // The length is passed explicitly because the buffer's content is unspecified when strftime
  // returns 0.
  return std::string(texte, longueur);
}

// Callers pass strings and booleans, which convert to a JSON value. Text taken from a file thus
// comes out quoted and escaped, and its exact limits stay visible in the report.
std::string json(const framework::json::Value& valeur) { return valeur.dump(); }

// An address as the file writes it, and whether the client takes it. One that holds a
// "@" may carry a name and a password: it is not shown.
std::string adresse_ecrite(const std::string& ecrite) {
  // A "@" anywhere hides the whole text, not just the part before it. The check below still runs
  // on the real text, so a masked address can also be reported as refused.
  std::string texte = ecrite.find('@') == std::string::npos ? json(ecrite) : "… (masquée : elle contient « @ »)";
  auto adresse = normaliser_adresse(ecrite);
  if (!adresse) return texte + ", refusée : " + adresse.error();
  return texte;
}

// Keeps "not set" apart from "set to false": an empty optional prints null, a held false prints
// false.
std::string booleen(const std::optional<bool>& valeur) { return valeur ? json(*valeur) : "null"; }

// Joins with ", ", using the still empty result to recognise the first element: "a" then "b" gives
// "a, b". `vide` is the wording for an empty list, since each caller gives emptiness its own
// meaning.
std::string liste(const std::vector<std::string>& elements, std::string_view vide) {
  if (elements.empty()) return std::string(vide);
  std::string texte;
  for (const std::string& element : elements) texte += (texte.empty() ? "" : ", ") + element;
  return texte;
}

// Accumulates the report in call order. There is no way to go back and insert, so a fact must be
// added while its section is the last one opened.
class Texte {
 public:
  // The leading line break puts a blank line before each section, including the first.
  void section(std::string_view titre) { texte_ += "\n[" + std::string(titre) + "]\n"; }
  void fait(std::string_view nom, std::string_view valeur) {
    texte_ += std::string(nom) + " : " + std::string(valeur) + "\n";
  }
  // Callable only on an rvalue, because it empties the builder: the caller has to write std::move
  // and thereby show that it is done with it.
  std::string prendre() && { return std::move(texte_); }

 private:
  // The title is the initial value, so it comes before anything appended, and facts added before
  // the first section sit right under it.
  std::string texte_ = "Rapport de diagnostic Solvane\n";
};

// The tests follow the order in which things can stop the client, and each one guards the
// dereference in the next. A server can be known and yet have no verification, when its address
// could not be parsed again before the check.
std::string resume(const Diagnostic& faits) {
  if (!faits.serveur) return "aucun serveur connu : l'utilisateur n'a choisi aucun serveur et le poste n'en indique pas";
  if (!faits.verification) return "serveur non vérifié";
  if (!faits.verification->echec) return "le serveur " + *faits.serveur + " répond et propose Solvane";
  const EchecVerification& echec = *faits.verification->echec;
  return "le serveur " + *faits.serveur + " ne peut pas être utilisé (" + std::string(nom_de_classe(echec.classe)) +
         ") : " + echec.message;
}

// Only the last case uses detail_installation, the reason the folder is not a bundle of its own.
// That case breaks out of the switch to the common ending, so the function has a return on every
// path.
std::string installation(const Diagnostic& faits) {
  switch (faits.installation) {
    case Installation::gestionnaire_de_paquets:
      return "par le gestionnaire de paquets du système, qui installe aussi les mises à jour";
    case Installation::paquet_propre:
      return faits.droits_administrateur
                 ? "dossier propre à Solvane, mis à jour par Solvane avec les droits d'administrateur (pkexec)"
                 : "dossier propre à Solvane, mis à jour par Solvane avec les droits de l'utilisateur";
    case Installation::dossier_quelconque:
      break;
  }
  std::string texte = "dossier qui n'est pas propre à Solvane : pas de mise à jour automatique";
  if (!faits.detail_installation.empty()) texte += " (" + faits.detail_installation + ")";
  return texte;
}

// Goes from the workstation file to the personal file, then to the values that result from both,
// so that a reader can follow where the server in use comes from.
void reglages(Texte& texte, const Diagnostic& faits) {
  texte.section("Réglages");
  texte.fait("Fichier du poste", faits.chemin_poste);
  const LecturePoste& poste = faits.poste;
  switch (poste.etat) {
    case LecturePoste::Etat::absent:
      texte.fait("Fichier du poste, état", "absent");
      break;
    case LecturePoste::Etat::illisible:
      texte.fait("Fichier du poste, état", "illisible, ignoré (" + poste.raison + ")");
      break;
    case LecturePoste::Etat::invalide:
      texte.fait("Fichier du poste, état", "invalide, ignoré en entier (" + poste.raison + ")");
      break;
    case LecturePoste::Etat::lu:
      texte.fait("Fichier du poste, état", "lu");
      break;
  }
  // An invalid file is ignored as a whole, but the names of its keys are still listed. An absent
  // or unreadable file has no keys to show, and listing each known key as absent would mislead.
  if (poste.etat == LecturePoste::Etat::lu || poste.etat == LecturePoste::Etat::invalide) {
    for (const CleDuPoste& cle : cles_du_poste()) {
      const bool presente = std::find(poste.cles.begin(), poste.cles.end(), cle.nom) != poste.cles.end();
      // The order of the tests matters: `valeur` needs settings to read, so it is called only when
      // they exist. A key present in an invalid file prints "non lue", and one missing from the
      // file prints "absente" whatever the file's state.
      std::string valeur = !presente ? "absente" : poste.reglages ? cle.valeur(*poste.reglages) : "non lue";
      texte.fait("Clé " + std::string(cle.nom), valeur);
    }
    // Second pass, this time over the file's own keys, to find those the table does not have, such
    // as a misspelt name.
    for (const std::string& nom : poste.cles) {
      const auto& connues = cles_du_poste();
      const bool connue =
          std::any_of(connues.begin(), connues.end(), [&](const CleDuPoste& cle) { return cle.nom == nom; });
      // The name is free text from the file, hence the JSON quoting; known names come from the
      // table and need none.
      if (!connue) texte.fait("Clé inconnue, ignorée", json(framework::json::Value(nom)));
    }
  }
  // Single entries can be rejected while the rest of the file is applied. They are listed apart
  // with their reason, because the key's value above shows only what was kept.
  if (poste.reglages) {
    for (const std::string& entree : poste.reglages->origines_ignorees) {
      texte.fait("Entrée ignorée", std::string(kCleOriginesConnexion) + " : " + raison_origine_ignoree(entree));
    }
    for (const std::string& entree : poste.reglages->authentification_ignoree) {
      texte.fait("Entrée ignorée", std::string(kCleAuthentificationIntegree) + " : " + raison_origine_ignoree(entree));
    }
    if (poste.reglages->certificat_ignore) {
      texte.fait("Entrée ignorée", "certificatClient : " + raison_certificat_ignore(*poste.reglages->certificat_ignore));
    }
  }

  texte.fait("Fichier personnel", faits.chemin_personnel ? *faits.chemin_personnel
                                                         : "inconnu (" + faits.chemin_personnel.error() + ")");
  switch (faits.personnel) {
    case Diagnostic::Personnel::non_lu:
      texte.fait("Fichier personnel, état", "non lu : le poste impose le serveur");
      break;
    case Diagnostic::Personnel::absent:
      texte.fait("Fichier personnel, état", "absent");
      break;
    case Diagnostic::Personnel::ignore:
      texte.fait("Fichier personnel, état", "illisible ou invalide, ignoré");
      break;
    case Diagnostic::Personnel::lu:
      texte.fait("Fichier personnel, état",
                 "lu, serveur " + adresse_ecrite(faits.serveur_personnel.value_or("")));
      break;
  }

  // Indexed by the numeric value of Provenance, so the texts must stay in the order of the
  // enumerators: poste_propose is 2 and picks the third text. A new enumerator needs its text at
  // the same position, or the lookup reads the wrong entry or runs past the end.
  static constexpr std::string_view kProvenances[] = {
      "aucune", "imposée par le fichier du poste", "proposée par le fichier du poste",
      "choisie par l'utilisateur (fichier personnel)"};
  texte.fait("Serveur", faits.serveur.value_or("aucun"));
  texte.fait("Serveur, provenance", kProvenances[static_cast<int>(faits.provenance)]);
  texte.fait("Mises à jour automatiques", faits.mises_a_jour ? "activées" : "désactivées par le fichier du poste");
}

// Without a server the section is a single line, since each of the other facts depends on an
// address.
void reseau(Texte& texte, const Diagnostic& faits) {
  texte.section("Serveur et réseau");
  if (!faits.serveur) {
    texte.fait("Vérification du serveur", "non faite : aucun serveur connu");
    return;
  }
  if (faits.proxies) {
    texte.fait("Proxy pour le serveur", *faits.proxies ? liste(**faits.proxies, "direct://")
                                                       : "inconnu (" + faits.proxies->error() + ")");
  }
  if (faits.verification) {
    const auto& verification = *faits.verification;
    const std::string duree = std::to_string(verification.duree.count()) + " ms";
    if (!verification.echec) {
      texte.fait("Vérification du serveur", "réussie en " + duree);
    } else {
      texte.fait("Vérification du serveur", "échouée en " + duree);
      texte.fait("Vérification, résultat", verification.echec->message);
      texte.fait("Vérification, classe de l'échec", nom_de_classe(verification.echec->classe));
      texte.fait("Vérification, code", verification.echec->code.empty() ? "aucun" : verification.echec->code);
    }
  }
  // Same nesting as the proxies: no value when no look was taken, an error when the look failed,
  // otherwise the certificate.
  if (!faits.certificat) {
    texte.fait("Certificat du serveur", "sans objet (adresse http)");
  } else if (!*faits.certificat) {
    texte.fait("Certificat du serveur", "non lu (" + faits.certificat->error() + ")");
  } else {
    const framework::http::PeerCertificate& certificat = **faits.certificat;
    // A certificate this machine rejects is still described in full below, because its issuer is
    // what tells support which authority is missing here.
    texte.fait("Certificat du serveur", certificat.trusted ? "reconnu par ce poste"
                                                           : "non reconnu par ce poste (" + certificat.rejection + ")");
    texte.fait("Certificat, sujet", certificat.subject);
    texte.fait("Certificat, émetteur", certificat.issuer);
    texte.fait("Certificat, fin de validité", certificat.not_after);
  }
}

void systeme(Texte& texte, const Diagnostic& faits) {
  const framework::diagnostics::Platform& plateforme = faits.plateforme;
  texte.section("Système");
  // sandbox_failure holds the reason for a failure, so an empty value is the good case.
  texte.fait("Bac à sable des pages", plateforme.sandbox_failure ? "impossible ici (" + *plateforme.sandbox_failure + ")"
                                                                 : "disponible");
  switch (plateforme.display) {
    case framework::diagnostics::Display::x11:
      texte.fait("Affichage", "X11");
      break;
    case framework::diagnostics::Display::wayland:
      texte.fait("Affichage", "Wayland");
      break;
    case framework::diagnostics::Display::none:
      texte.fait("Affichage", "aucun");
      break;
  }
  texte.fait("Moteur web", plateforme.web_engine);
  texte.fait("Boîte à outils", plateforme.toolkit);
  texte.fait("Bibliothèque HTTP", plateforme.http_library);
}

// Called only when the facts carry a session, which the command line's do not.
void session(Texte& texte, const Diagnostic::Session& vue) {
  texte.section("Cette session");
  if (!vue.mise_a_jour) {
    texte.fait("Dernière recherche de mises à jour", "aucune");
  } else {
    texte.fait("Dernière recherche de mises à jour",
               heure(vue.mise_a_jour->quand, "%H:%M:%S") + (vue.mise_a_jour->manuelle ? ", demandée" : ", automatique") +
                   " : " + vue.mise_a_jour->resultat);
  }
  // The number comes first, then one line for each incident in the order of the vector, oldest
  // first.
  texte.fait("Pages d'incident", vue.incidents.empty() ? "aucune" : std::to_string(vue.incidents.size()));
  for (const JournalDeSession::Incident& incident : vue.incidents) {
    std::string ligne = heure(incident.quand, "%H:%M:%S") + ", fenêtre " + incident.fenetre + ", " + incident.classe;
    if (!incident.origine.empty()) ligne += ", " + incident.origine;
    texte.fait("Page d'incident", ligne);
  }
}

}  // namespace

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid; C++ makes that first initialisation thread-safe. The lambdas must not capture
// anything, since CleDuPoste stores plain function pointers.
const std::vector<CleDuPoste>& cles_du_poste() {
  static const std::vector<CleDuPoste> cles = {
      {"serveur", [](const ReglagesDuPoste& r) { return r.serveur ? adresse_ecrite(*r.serveur) : "null"; }},
      {"verrouillerServeur", [](const ReglagesDuPoste& r) { return booleen(r.verrouiller_serveur); }},
      {"misesAJour", [](const ReglagesDuPoste& r) { return booleen(r.mises_a_jour); }},
      {"originesConnexion",
       [](const ReglagesDuPoste& r) {
         // Holds only the origins that were accepted. If each entry was rejected the line says
         // that no origin is valid, and the entries themselves appear further down as ignored.
         std::vector<std::string> origines;
         for (const framework::Origin& origine : r.origines_connexion) origines.push_back(origine.serialize());
         return liste(origines, "aucune origine valable");
       }},
      {"authentificationIntegree",
       [](const ReglagesDuPoste& r) {
         std::vector<std::string> origines;
         for (const framework::Origin& origine : r.authentification_integree) origines.push_back(origine.serialize());
         return liste(origines, "aucune origine valable");
       }},
      {"certificatClient",
       [](const ReglagesDuPoste& r) -> std::string {
         // No certificate has two causes: a value that was rejected, whose reason reglages prints
         // separately, or no value at all.
         if (!r.certificat_client) return r.certificat_ignore ? "valeur ignorée" : "null";
         if (r.certificat_client->source == CertificatClient::Source::fichier) return "~/" + r.certificat_client->valeur;
         // A PKCS#11 URI's query may carry the token's PIN ("pin-value"): only its path is shown.
         const std::string& uri = r.certificat_client->valeur;
         const std::size_t requete = uri.find('?');
         // "pkcs11:object=a?pin-value=12" is shown as "pkcs11:object=a?…": the mark tells the
         // reader that a query was there without showing it.
         return requete == std::string::npos ? uri : uri.substr(0, requete) + "?…";
       }},
  };
  return cles;
}

// The date and the summary come before any section, so the conclusion is readable without going
// through the details.
std::string rapport_de_diagnostic(const FaitsDiagnostic& faits) {
  Texte texte;
  texte.fait("Établi le", heure(faits.quand, "%Y-%m-%d %H:%M:%S %z"));
  texte.fait("Résumé", resume(faits));

  texte.section("Programme");
  texte.fait("Version", faits.version);
  texte.fait("Construction", faits.construction);
  texte.fait("Installation", installation(faits));
  texte.fait("Emplacement", faits.emplacement.empty() ? "inconnu" : faits.emplacement);

  reglages(texte, faits);
  reseau(texte, faits);
  systeme(texte, faits);
  if (faits.session) session(texte, *faits.session);
  return std::move(texte).prendre();
}

// A known server that was never checked counts as a failure: 0 needs a verification that took
// place and has no `echec`.
int code_de_sortie(const FaitsDiagnostic& faits) {
  if (!faits.serveur) return 2;
  return faits.verification && !faits.verification->echec ? 0 : 1;
}

}  // namespace solvane
