#include "telechargements/telechargements.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "framework/files.hpp"
#include "framework/utf8.hpp"

namespace solvane {
namespace {

// Numbers tried before giving up: past it, the plain name is proposed, which the
// framework refuses to write over, so the download fails instead of replacing a file.
constexpr std::uint64_t kDernierNumero = 1'000'000;

std::string nom_propose(const std::filesystem::path& proposition, const framework::Url& url) {
  std::string nom = proposition.filename().string();
  if (nom.empty() && !url.has_opaque_path()) {
    const std::string chemin = url.pathname();
    nom = chemin.substr(chemin.rfind('/') + 1);
  }
  return nom;
}

// A suggested name is outside input: what cannot stand in a name is replaced so that the
// rest stays readable, and a name left empty gets the default one.
std::string nettoyer(std::string nom) {
  nom = framework::files::safe_file_name(std::move(nom));
  return nom.empty() ? std::string(kNomParDefaut) : nom;
}

struct Parties {
  std::string tige;
  std::string extension;  // with its leading ".", or empty
};

// The extension is what follows the last ".", unless that "." starts the name (.profile)
// or the name is "..". A name ending in "." has the extension ".".
Parties separer(const std::string& nom) {
  const std::size_t point = nom.rfind('.');
  if (point == std::string::npos || point == 0 || nom == "..") return {nom, ""};
  return {nom.substr(0, point), nom.substr(point)};
}

// Cuts `texte` to at most `octets` bytes without splitting a UTF-8 character: a character
// the cut would split is left out whole. Bytes that are not UTF-8 (a name in Latin-1) each
// stand alone, so they are cut at the limit, never walked back to nothing.
std::string couper(const std::string& texte, std::size_t octets) {
  if (texte.size() <= octets) return texte;
  const std::string_view vue(texte);
  std::size_t fin = 0;
  while (fin < octets) {
    const auto caractere = framework::utf8::decode_first(vue.substr(fin));
    const std::size_t longueur = caractere ? caractere->length : 1;
    if (fin + longueur > octets) break;
    fin += longueur;
  }
  return texte.substr(0, fin);
}

// "tige (numero).extension" (the plain name for 1), shortened to `longueur_max` bytes:
// the stem gives way first; an extension too long to keep counts as part of the stem.
std::string nom_numerote(const Parties& parties, std::uint64_t numero, std::size_t longueur_max) {
  const std::string suffixe = numero == 1 ? "" : " (" + std::to_string(numero) + ")";
  std::string tige = parties.tige;
  std::string extension = parties.extension;
  if (tige.size() + suffixe.size() + extension.size() > longueur_max) {
    if (extension.size() + suffixe.size() >= longueur_max) {
      tige += extension;
      extension.clear();
    }
    tige = couper(tige, longueur_max - suffixe.size() - extension.size());
  }
  return tige + suffixe + extension;
}

}  // namespace

std::filesystem::path choisir_destination(const std::filesystem::path& dossier,
                                          const std::filesystem::path& proposition, const framework::Url& url,
                                          const Existe& existe, std::size_t longueur_max) {
  const Parties parties = separer(nettoyer(nom_propose(proposition, url)));
  for (std::uint64_t numero = 1; numero <= kDernierNumero; ++numero) {
    std::filesystem::path candidat = dossier / nom_numerote(parties, numero, longueur_max);
    if (!existe(candidat)) return candidat;
  }
  return dossier / nom_numerote(parties, 1, longueur_max);
}

bool existe_sur_le_disque(const std::filesystem::path& chemin) {
  // The entry itself, never what a link points to: a broken link or a loop of links is
  // a taken name too, and the file then takes the next number.
  std::error_code erreur;
  const auto etat = std::filesystem::symlink_status(chemin, erreur);
  return !erreur && etat.type() != std::filesystem::file_type::not_found;
}

bool gerer_telechargement(framework::App& app, framework::DownloadRequest& demande) {
  auto dossier = app.downloads_dir();
  if (dossier) demande.destination = choisir_destination(*dossier, demande.destination, demande.url, existe_sur_le_disque);
  return true;
}

bool gerer_telechargement(framework::App& app, const framework::DownloadFinished& fin) {
  if (fin.success) {
    (void)app.notify(kTitreTermine, kCorpsTermine);
  } else if (!fin.stopped_by_user) {  // the user who stopped it needs no telling
    (void)app.notify(kTitreInterrompu, kCorpsInterrompu);
  }
  return true;
}

}  // namespace solvane
