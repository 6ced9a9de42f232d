/*
 * Reads two JSON files, the workstation's settings and the user's own choice, and merges them into
 * the values the program starts with. Workstation text goes through the strict parser, then the
 * typed fields, then the origin lists and the certificate, whose bad entries are set aside instead
 * of failing the file. One reader reports those entries on the error stream and drops the reason
 * for a failure; the detailed one prints nothing and keeps the reason and the keys. The user's
 * file is written here in the form that its decoder reads back.
 */
#include "reglages/reglages.hpp"

#include <iostream>
#include <system_error>

#include "framework/files.hpp"
#include "framework/json.hpp"
#include "serveur/adresse.hpp"

namespace solvane {
namespace {

constexpr char kEchecEcriture[] = "Impossible d'enregistrer l'adresse : ";
// Far above any real settings file (a few hundred bytes); a bigger one is not one.
constexpr std::size_t kTailleMaximale = 64 * 1024;

// A missing file, an unreadable one and one over the limit all give nothing. The detailed reading
// calls the framework directly because it needs the error.
std::optional<std::string> lire_fichier(const std::filesystem::path& chemin) {
  // Only a small regular file: a FIFO, a device or a huge file there counts as invalid.
  auto texte = framework::files::read_small_regular_file(chemin, kTailleMaximale);
  if (!texte) return std::nullopt;
  return std::move(*texte);
}

std::optional<framework::json::Value> decoder_objet(std::string_view texte, framework::json::ParseOptions options) {
  // The strict decoder also refuses text that is not UTF-8.
  auto objet = framework::json::parse_object(texte, options);
  if (!objet) return std::nullopt;
  return std::move(*objet);
}

// An address that normaliser_adresse refuses counts the same as no address, which lets
// valeurs_initiales fall back to its next source.
std::optional<framework::Url> normalisee(const std::optional<std::string>& adresse) {
  if (!adresse) return std::nullopt;
  auto url = normaliser_adresse(*adresse);
  if (!url) return std::nullopt;
  return std::move(*url);
}

// A wrong entry costs only itself: the server and the rest of the file still hold.
void decoder_origines(const framework::json::Value& objet, std::string_view cle, std::vector<framework::Origin>& origines,
                      std::vector<std::string>& ignorees) {
  const auto trouvee = objet.find(cle);
  // An absent key and an explicit null both mean no entries, and neither is reported.
  if (trouvee == objet.end() || trouvee->is_null()) return;
  if (!trouvee->is_array()) {
    // A value that is not a list is set aside whole, as a single entry in JSON form.
    ignorees.push_back(trouvee->dump());
    return;
  }
  for (const framework::json::Value& entree : *trouvee) {
    std::optional<framework::Origin> origine;
    // An entry that is not a string leaves `origine` empty, like a string that lire_origine
    // refuses. A list holding one valid origin and the number 5 therefore keeps the origin and
    // reports "5".
    if (entree.is_string()) origine = lire_origine(entree.get_ref<const std::string&>());
    if (origine) {
      origines.push_back(std::move(*origine));
    } else {
      ignorees.push_back(entree.dump());
    }
  }
}

// Like a sign-in origin, a wrong value costs only itself.
void decoder_certificat(const framework::json::Value& objet, ReglagesDuPoste& reglages) {
  const auto trouvee = objet.find("certificatClient");
  if (trouvee == objet.end() || trouvee->is_null()) return;
  if (trouvee->is_string()) reglages.certificat_client = lire_certificat_client(trouvee->get_ref<const std::string&>());
  // One test covers both a value that is not a string and a string that could not be read. It
  // relies on certificat_client being empty on entry, as it is in the fresh settings the caller
  // passes.
  if (!reglages.certificat_client) reglages.certificat_ignore = trouvee->dump();
}

}  // namespace

framework::Result<ReglagesDuPoste> analyser_reglages_du_poste(std::string_view texte) {
  // The strict decoder also refuses text that is not UTF-8.
  auto objet = framework::json::parse_object(texte, {.skip_byte_order_marks = true});
  if (!objet) return objet.failure();
  const framework::json::Fields champs(*objet);
  auto serveur = champs.string("serveur");
  auto verrouiller = champs.boolean("verrouillerServeur");
  auto mises_a_jour = champs.boolean("misesAJour");
  // One value of the wrong type spoils the whole file.
  for (const auto* echec : {serveur.ok() ? nullptr : &serveur.error(), verrouiller.ok() ? nullptr : &verrouiller.error(),
                            mises_a_jour.ok() ? nullptr : &mises_a_jour.error()}) {
    // The first failure in list order is the one returned: if both "serveur" and "misesAJour" have
    // the wrong type, only the error for "serveur" is told.
    if (echec) return framework::fail(*echec);
  }
  ReglagesDuPoste reglages;
  // These three dereferences rely on the loop above having returned on any failure.
  reglages.serveur = *serveur;
  reglages.verrouiller_serveur = *verrouiller;
  reglages.mises_a_jour = *mises_a_jour;
  // From here on nothing fails the file: each call fills a list of accepted entries and a list of
  // ignored ones.
  decoder_origines(*objet, kCleOriginesConnexion, reglages.origines_connexion, reglages.origines_ignorees);
  decoder_origines(*objet, kCleAuthentificationIntegree, reglages.authentification_integree,
                   reglages.authentification_ignoree);
  decoder_certificat(*objet, reglages);
  return reglages;
}

std::optional<ReglagesDuPoste> decoder_reglages_du_poste(std::string_view texte) {
  auto reglages = analyser_reglages_du_poste(texte);
  if (!reglages) return std::nullopt;
  return std::move(*reglages);
}

LecturePoste lire_reglages_du_poste_en_detail(const std::filesystem::path& chemin) {
  LecturePoste lecture;
  std::error_code erreur;
  // symlink_status does not follow links, so a dangling link counts as present and goes on to the
  // read, while an absent path returns `lecture` as initialised. Passing `erreur` keeps a file
  // system error from throwing.
  if (!std::filesystem::exists(std::filesystem::symlink_status(chemin, erreur))) return lecture;
  auto texte = framework::files::read_small_regular_file(chemin, kTailleMaximale);
  if (!texte) {
    lecture.etat = LecturePoste::Etat::illisible;
    lecture.raison = texte.error();
    return lecture;
  }
  // The keys are collected by a separate parse before the settings are decoded, so a file rejected
  // for one wrong type still lists them. Text that is not a JSON object leaves the list empty.
  if (auto objet = framework::json::parse_object(*texte, {.skip_byte_order_marks = true})) {
    for (const auto& [cle, valeur] : objet->items()) lecture.cles.push_back(cle);
  }
  auto reglages = analyser_reglages_du_poste(*texte);
  if (!reglages) {
    lecture.etat = LecturePoste::Etat::invalide;
    lecture.raison = reglages.error();
    return lecture;
  }
  lecture.etat = LecturePoste::Etat::lu;
  lecture.reglages = std::move(*reglages);
  return lecture;
}

std::optional<ChoixPersonnel> decoder_choix_personnel(std::string_view texte) {
  // Byte order marks are not skipped here, unlike in the workstation file; contenu_choix_personnel
  // writes none.
  auto objet = decoder_objet(texte, {.skip_byte_order_marks = false});
  if (!objet) return std::nullopt;
  auto serveur = framework::json::Fields(*objet).string("serveur");
  if (!serveur) return std::nullopt;
  return ChoixPersonnel{*serveur};
}

std::optional<ReglagesDuPoste> lire_reglages_du_poste(const std::filesystem::path& chemin) {
  auto texte = lire_fichier(chemin);
  if (!texte) return std::nullopt;
  auto reglages = decoder_reglages_du_poste(*texte);
  // The IT department learns of a mistyped entry without losing the rest of the file.
  if (reglages) {
    // Reporting is done here and not while decoding, so the decoding functions can be called
    // without printing anything.
    for (const std::string& entree : reglages->origines_ignorees) {
      std::cerr << signalement_origine_ignoree(chemin, kCleOriginesConnexion, entree) << std::endl;
    }
    for (const std::string& entree : reglages->authentification_ignoree) {
      std::cerr << signalement_origine_ignoree(chemin, kCleAuthentificationIntegree, entree) << std::endl;
    }
    if (reglages->certificat_ignore) {
      std::cerr << signalement_certificat_ignore(chemin, *reglages->certificat_ignore) << std::endl;
    }
  }
  return reglages;
}

std::string signalement_origine_ignoree(const std::filesystem::path& chemin, std::string_view cle,
                                        std::string_view entree) {
  return chemin.string() + " : " + std::string(cle) + " : " + raison_origine_ignoree(entree);
}

std::string raison_origine_ignoree(std::string_view entree) {
  // `entree` is expected as JSON text, the form decoder_origines stores, so a mistyped string
  // shows with its quotes.
  return std::string(entree) +
         " n'est pas une origine https://hôte[:port] (http seulement pour localhost et 127.0.0.1) ; entrée ignorée.";
}

std::optional<ChoixPersonnel> lire_choix_personnel(const framework::Result<std::filesystem::path>& dossier) {
  // When the folder itself could not be determined, the user simply has no recorded choice.
  if (!dossier) return std::nullopt;
  auto texte = lire_fichier(*dossier / kNomChoixPersonnel);
  if (!texte) return std::nullopt;
  return decoder_choix_personnel(*texte);
}

ValeursInitiales valeurs_initiales(const std::optional<ReglagesDuPoste>& poste,
                                   const std::function<std::optional<ChoixPersonnel>()>& lire_personnel) {
  ValeursInitiales valeurs;
  if (poste) valeurs.origines_connexion = poste->origines_connexion;
  if (poste) valeurs.authentification_integree = poste->authentification_integree;
  if (poste) valeurs.certificat_client = poste->certificat_client;
  // Without this key the default held by ValeursInitiales stays in place.
  if (poste && poste->mises_a_jour) valeurs.mises_a_jour = *poste->mises_a_jour;

  std::optional<framework::Url> adresse_du_poste = poste ? normalisee(poste->serveur) : std::nullopt;
  // The lock counts only with a usable address: if "verrouillerServeur" is true but "serveur"
  // cannot be normalised, the user's choice is still consulted. When the lock holds, the return
  // comes before lire_personnel is called, so the personal file is not read.
  if (adresse_du_poste && poste->verrouiller_serveur.value_or(false)) {
    valeurs.serveur = std::move(adresse_du_poste);
    valeurs.verrouille = true;
    return valeurs;
  }

  // The user's own choice wins over an address the workstation only suggests.
  if (std::optional<ChoixPersonnel> personnel = lire_personnel()) {
    valeurs.serveur = normalisee(personnel->serveur);
  }
  // If the workstation suggests A and the user chose B, B is already set and A is dropped. If B
  // cannot be normalised, `serveur` is empty and A is used; with neither, it stays empty.
  if (!valeurs.serveur) valeurs.serveur = std::move(adresse_du_poste);
  return valeurs;
}

std::string contenu_choix_personnel(const framework::Url& adresse) {
  // dump adds the quotes and any escapes, so the address cannot break the JSON around it.
  return "{\n  \"serveur\": " + framework::json::Value(adresse.href()).dump() + "\n}";
}

framework::Result<void> enregistrer_choix_personnel(const framework::Result<std::filesystem::path>& dossier,
                                                    const framework::Url& adresse) {
  if (!dossier) return dossier.failure();
  std::error_code erreur;
  // The folder must exist before the file is written into it. One that is already there is not an
  // error, so saving again works.
  std::filesystem::create_directories(*dossier, erreur);
  if (erreur) return framework::fail(erreur.message());
  auto ecrit = framework::files::replace_atomically(*dossier / kNomChoixPersonnel, contenu_choix_personnel(adresse));
  if (!ecrit) return framework::fail(kEchecEcriture + ecrit.error());
  return framework::success();
}

}  // namespace solvane
