#include "fenetres/exterieur.hpp"

#include <string_view>

namespace solvane {

void ouvrir_a_l_exterieur(framework::App& app, const framework::Url& url) {
  // The scheme as the parser yields it (lower case), compared byte for byte.
  constexpr std::string_view kSchemasExterieurs[] = {"http", "https", "mailto", "tel"};
  for (std::string_view schema : kSchemasExterieurs) {
    if (url.scheme() == schema) {
      (void)app.open_url(url.href());
      return;
    }
  }
}

}  // namespace solvane
