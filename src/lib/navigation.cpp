#include "navigation.hpp"

#include <string>

#include "etat.hpp"
#include "exterieur.hpp"
#include "fenetres.hpp"
#include "framework/context.hpp"
#include "framework/runtime.hpp"

namespace solvane {

std::atomic<std::uint64_t> compteur_fenetres{1};

bool meme_origine_que_le_serveur(const framework::App& app, const framework::Url& url) {
  const std::optional<framework::Url> serveur = app.state<Etat>().serveur_actuel();
  if (!serveur) return false;
  const framework::Origin demandee = url.origin();
  const framework::Origin attendue = serveur->origin();
  // Opaque origins (data:, file:, about:, a blob: of one of those...) never match.
  return !demandee.is_opaque() && !attendue.is_opaque() && demandee.same_origin(attendue);
}

bool autoriser_navigation(framework::App& app, const framework::Url& url) {
  const std::string& schema = url.scheme();
  // Content the page generates itself.
  if (schema == "data" || schema == "blob") return true;
  // The local content, under its own scheme or its http(s) host name.
  if (schema == framework::kAssetScheme || schema == "about") return true;
  // Only that http(s) form: the same host under another scheme (file://app.localhost/…)
  // is not local content.
  if ((schema == "http" || schema == "https") && url.hostname() == framework::kAssetHttpHost) return true;
  if (meme_origine_que_le_serveur(app, url)) return true;
  ouvrir_a_l_exterieur(app, url);
  return false;
}

void traiter_nouvelle_fenetre(framework::App& app, const framework::Url& url) {
  if (!meme_origine_que_le_serveur(app, url)) {
    ouvrir_a_l_exterieur(app, url);
    return;
  }
  // Building waits for the main thread, which is the one asking: build on the runtime.
  framework::runtime::spawn([app, url]() mutable {
    const std::uint64_t numero = compteur_fenetres.fetch_add(1);
    (void)construire_fenetre(app, "fenetre-" + std::to_string(numero), framework::WindowUrl::external(url));
  });
}

}  // namespace solvane
