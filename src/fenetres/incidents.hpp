// What a window shows when its page could not be shown: a failed load, or a web process
// that ended. In place of the engine's page, the window shows the client's own local page,
// in French, with the one action that can mend it; the page calls nothing but that action.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "framework/app.hpp"
#include "framework/window.hpp"

namespace solvane {

// The local page, under the local asset origin.
inline constexpr const char* kPageIncident = "/incident.html";

inline constexpr const char* kArretInattendu = "La page s'est arrêtée de façon inattendue.";
inline constexpr const char* kArretMemoire =
    "La page s'est arrêtée de façon inattendue : elle utilisait trop de mémoire.";
inline constexpr const char* kArretsRepetes =
    "La page s'est arrêtée trois fois en moins d'une minute : elle ne sera plus rechargée automatiquement.";
inline constexpr const char* kRienAReprendre = "Aucune page à recharger dans cette fenêtre.";
// A failed load of a kind that has no sentence of its own.
inline constexpr const char* kChargementImpossible = "La page n'a pas pu être chargée.";

// A window's web process ending this many times within this time stops the automatic reload.
inline constexpr std::size_t kArretsRapproches = 3;
inline constexpr std::chrono::seconds kPeriodeArrets{60};

// The reason for a failed load: the sentence of its kind, the one the server check gives,
// or kChargementImpossible; never the engine's own (English) description. Pure.
std::string raison_du_chargement(const framework::LoadFailure& echec);

// What the local page shows; everything comes from the application, through its address.
struct PageIncident {
  enum class Genre { chargement, arret };
  Genre genre = Genre::chargement;
  std::string adresse;                // the address that failed, or that the window showed
  std::string raison;                 // one French sentence
  std::string detail;                 // the engine's short technical code, smaller
  std::string remarque;               // what else the user should know
  bool changer_de_serveur = false;    // the main window offers to choose another server
  bool rechargement_auto = false;     // the page loads the address again by itself
};

// The local page's address for `page`, its values percent-encoded in the query. Pure.
std::string adresse_page_incident(const PageIncident& page);

// True when `url` is the local page (whatever its query).
bool est_page_incident(const std::string& url);

// The ends of one window's web process: says when an end is the last of kArretsRapproches
// within kPeriodeArrets. Not locked.
class ArretsRapproches {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  // Records an end at `maintenant`; true when it makes too many within the period.
  bool noter(Instant maintenant);

 private:
  std::deque<Instant> arrets_;
};

// For each window, what its local page would load again. Any thread; each call holds the
// lock only to read or replace values.
class Incidents {
 public:
  // The address to load again in `label`, after a failed load (`chargement`) or an end.
  void noter(const std::string& label, std::string adresse, bool chargement);
  std::optional<std::string> a_reprendre(const std::string& label) const;
  // The failed load of `label`, once: the address, then nothing until the next failure.
  std::optional<std::string> prendre_chargement_en_echec(const std::string& label);
  bool arret_de_trop(const std::string& label, ArretsRapproches::Instant maintenant);

 private:
  struct Fenetre {
    std::string a_reprendre;
    bool chargement_en_echec = false;
    ArretsRapproches arrets;
  };
  mutable std::mutex verrou_;
  std::map<std::string, Fenetre, std::less<>> fenetres_;
};

// Grants the local page what it calls: "reprendre" in every browsing window, and the choice
// of another server in the main window. Once, at set-up.
framework::Result<void> autoriser_la_reprise(framework::App& app);

// The window handlers: show the local page in `label` in place of the engine's. Main thread.
void page_inaccessible(framework::App& app, const std::string& label, const framework::LoadFailure& echec);
void page_arretee(framework::App& app, const std::string& label, const framework::WebProcessEnded& fin);

// The command "reprendre": loads again, in the calling window, the address its local page
// was shown for. Main thread.
framework::Result<framework::json::Value> reprendre(framework::App& app, const framework::Invocation& appel);

// The network came back: each window that still shows a failed load loads it again, once.
// Main thread.
void reseau_retabli(framework::App& app);

}  // namespace solvane
