// What this run has seen that a support report tells: the pages that could not be shown
// and the last update check. Only what the report needs is kept: a time, a window label,
// a class and an origin, never an address, a page's content or a credential.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace solvane {

// The newest failure pages kept; older ones are dropped first.
inline constexpr std::size_t kIncidentsGardes = 50;

// `texte` with every http or https address in it cut down to its origin, so that a failure's
// text names a server without the path it asked for. Pure.
std::string origines_seulement(std::string_view texte);

class JournalDeSession {
 public:
  using Instant = std::chrono::system_clock::time_point;

  struct Incident {
    Instant quand;
    std::string fenetre;  // the window's label
    std::string classe;   // e.g. "certificat", "arrêt du processus web"
    std::string origine;  // the failed address's origin; empty when it has none
  };

  struct MiseAJour {
    Instant quand;
    bool manuelle = false;
    std::string resultat;  // one French sentence
  };

  void noter_incident(Incident incident);
  // `resultat` is kept with each address in it cut down to its origin.
  void noter_mise_a_jour(MiseAJour verification);

  // Copies, taken under the lock. Oldest first.
  std::vector<Incident> incidents() const;
  std::optional<MiseAJour> derniere_mise_a_jour() const;

 private:
  mutable std::mutex verrou_;
  std::deque<Incident> incidents_;
  std::optional<MiseAJour> mise_a_jour_;
};

}  // namespace solvane
