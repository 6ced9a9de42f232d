#include "serveur/adresse.hpp"

#include <string>

#include "framework/utf8.hpp"
#include "serveur/messages.hpp"

namespace solvane {
namespace {

// Unicode's White_Space property; the list is fixed by the standard.
bool est_espace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Bytes that are not UTF-8 are no white space: trimming stops at them and the URL parser
// judges them.
std::string_view rogner(std::string_view texte) {
  while (auto c = framework::utf8::decode_first(texte)) {
    if (!est_espace(c->value)) break;
    texte.remove_prefix(c->length);
  }
  while (auto c = framework::utf8::decode_last(texte)) {
    if (!est_espace(c->value)) break;
    texte.remove_suffix(c->length);
  }
  return texte;
}

// https for every host; http only for this machine, where nothing crosses a network.
bool schema_accepte(const framework::Url& url) {
  if (url.scheme() == "https") return true;
  const std::string hote = url.hostname();
  return url.scheme() == "http" && (hote == "localhost" || hote == "127.0.0.1");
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
  if (!schema_accepte(*url)) return framework::fail(std::string(messages::kSchemaRefuse));

  // Reparsing the origin drops everything else that was typed and gives the path "/".
  return framework::Url::parse(url->origin().serialize());
}

std::optional<framework::Origin> lire_origine(std::string_view texte) {
  auto url = framework::Url::parse(texte);
  if (!url || !url->has_host() || url->hostname().empty()) return std::nullopt;
  if (!schema_accepte(*url) || !url->username().empty() || !url->password().empty()) return std::nullopt;
  if (url->pathname() != "/" || url->query() || url->fragment()) return std::nullopt;
  return url->origin();
}

std::string texte_origine(const framework::Url& adresse) { return adresse.origin().serialize(); }

}  // namespace solvane
