#include "fenetres/navigation.hpp"

#include <cstdint>
#include <string>

#include "etat/etat.hpp"
#include "fenetres/exterieur.hpp"
#include "fenetres/fenetres.hpp"
#include "framework/context.hpp"
#include "framework/runtime.hpp"

namespace solvane {

bool meme_origine_que_le_serveur(const framework::App& app, const framework::Url& url) {
  const std::optional<framework::Url> serveur = app.state<Etat>().serveur_actuel();
  if (!serveur) return false;
  const framework::Origin demandee = url.origin();
  const framework::Origin attendue = serveur->origin();
  // Opaque origins (data:, file:, about:, a blob: of one of those...) never match.
  return !demandee.is_opaque() && !attendue.is_opaque() && demandee.same_origin(attendue);
}

bool origine_de_connexion(const framework::App& app, const framework::Url& url) {
  const Etat& etat = app.state<Etat>();
  if (etat.origines_connexion().empty() || !etat.serveur_actuel()) return false;
  const framework::Origin demandee = url.origin();
  if (demandee.is_opaque()) return false;
  for (const framework::Origin& origine : etat.origines_connexion()) {
    if (demandee.same_origin(origine)) return true;
  }
  return false;
}

bool autoriser_navigation(framework::App& app, const framework::Url& url) {
  const std::string& schema = url.scheme();
  // Content the page generates itself.
  if (schema == "data" || schema == "blob") return true;
  // The local content: only the asset scheme's one host. A web address naming a local
  // host (http://app.localhost:8080/) is served by whoever listens there, so it is as
  // foreign as any other.
  if (framework::is_asset_url(url)) return true;
  if (schema == "about") return true;
  if (meme_origine_que_le_serveur(app, url)) return true;
  // The web view cannot tell a frame's navigation from the page's: a frame of the
  // provider stays inside too, with no more rights than the page.
  if (origine_de_connexion(app, url)) return true;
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
    const std::uint64_t numero = app.state<Etat>().compteur_fenetres.fetch_add(1);
    (void)construire_fenetre(app, label_secondaire(numero), framework::WindowUrl::external(url));
  });
}

}  // namespace solvane
