#include "serveur/adresse.hpp"

#include <cstdint>
#include <optional>

#include "serveur/messages.hpp"

namespace solvane {
namespace {

// Unicode's White_Space property; the list is fixed by the standard.
bool est_espace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

struct CodePoint {
  char32_t valeur;
  std::size_t longueur;
};

// Decodes the well-formed UTF-8 sequence that fills `octets` exactly, or nothing.
std::optional<CodePoint> decoder(std::string_view octets) {
  if (octets.empty() || octets.size() > 4) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(octets[0]);
  std::size_t longueur = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (longueur == 0 || longueur != octets.size()) return std::nullopt;
  char32_t valeur = longueur == 1 ? char32_t{b0} : static_cast<char32_t>(b0 & (0x7Fu >> longueur));
  for (std::size_t i = 1; i < longueur; ++i) {
    const auto b = static_cast<unsigned char>(octets[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    valeur = (valeur << 6) | (b & 0x3F);
  }
  constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (valeur < kMinimum[longueur] || valeur > 0x10FFFF || (valeur >= 0xD800 && valeur <= 0xDFFF)) return std::nullopt;
  return CodePoint{valeur, longueur};
}

std::optional<CodePoint> premier(std::string_view texte) {
  if (texte.empty()) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(texte[0]);
  std::size_t longueur = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : 4;
  if (longueur > texte.size()) return std::nullopt;
  return decoder(texte.substr(0, longueur));
}

std::optional<CodePoint> dernier(std::string_view texte) {
  // A code point is its lead byte and up to three continuation bytes.
  for (std::size_t longueur = 1; longueur <= 4 && longueur <= texte.size(); ++longueur) {
    const auto b = static_cast<unsigned char>(texte[texte.size() - longueur]);
    if ((b & 0xC0) != 0x80) return decoder(texte.substr(texte.size() - longueur));
  }
  return std::nullopt;
}

// Bytes that are not UTF-8 are no white space: trimming stops at them and the URL parser
// judges them.
std::string_view rogner(std::string_view texte) {
  while (auto c = premier(texte)) {
    if (!est_espace(c->valeur)) break;
    texte.remove_prefix(c->longueur);
  }
  while (auto c = dernier(texte)) {
    if (!est_espace(c->valeur)) break;
    texte.remove_suffix(c->longueur);
  }
  return texte;
}

bool est_locale(const framework::Url& url) {
  const std::string hote = url.hostname();
  return hote == "localhost" || hote == "127.0.0.1";
}

}  // namespace

framework::Result<framework::Url> normaliser_adresse(std::string_view saisie) {
  std::string_view texte = rogner(saisie);
  while (texte.ends_with('/')) texte.remove_suffix(1);
  if (texte.empty()) return framework::fail(std::string(messages::kAdresseVide));

  // Without a scheme separator, what was typed is a host name, maybe with a port and path.
  const std::string complet = texte.find("://") != std::string_view::npos ? std::string(texte)
                                                                            : "https://" + std::string(texte);
  auto url = framework::Url::parse(complet);
  // A file URL's empty host is no host to connect to either.
  if (!url || !url->has_host() || url->hostname().empty()) {
    return framework::fail(std::string(messages::kAdresseInvalide));
  }
  const bool accepte = url->scheme() == "https" || (url->scheme() == "http" && est_locale(*url));
  if (!accepte) return framework::fail(std::string(messages::kSchemaRefuse));

  // Reparsing the origin drops everything else that was typed and gives the path "/".
  return framework::Url::parse(url->origin().serialize());
}

std::string texte_origine(const framework::Url& adresse) { return adresse.origin().serialize(); }

}  // namespace solvane
