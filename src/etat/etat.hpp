// The application state: the one record shared between the main thread and background
// tasks. Three groups, each under its own lock, an atomic flag and an atomic counter. Every
// accessor takes one lock only to copy or replace values, so no lock is ever held across a
// request, a dialog or a file operation; the granted origins alone can be held for a whole
// operation.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/url.hpp"
#include "reglages/reglages.hpp"

namespace solvane {

class Etat {
 public:
  // The connection group, copied under its lock as one consistent value.
  struct Connexion {
    std::optional<framework::Url> serveur;  // canonical
    bool verrouille = false;                // imposed by the workstation
    bool mises_a_jour = true;               // the automatic update check may start
  };

  // Holds the lock of the granted origins for as long as it lives; the opening of a server
  // keeps it for its whole run so that two openings never interleave.
  class OriginesAutorisees {
   public:
    bool contient(std::string_view origine) const;
    std::size_t taille() const;
    void ajouter(std::string origine);

   private:
    friend class Etat;
    OriginesAutorisees(std::mutex& verrou, std::set<std::string, std::less<>>& origines)
        : verrou_(verrou), origines_(&origines) {}
    std::unique_lock<std::mutex> verrou_;
    std::set<std::string, std::less<>>* origines_;
  };

  explicit Etat(const ValeursInitiales& depart);
  Etat(const Etat&) = delete;
  Etat& operator=(const Etat&) = delete;

  Connexion connexion() const;
  // A copy of the current server address, taken under the connection lock.
  std::optional<framework::Url> serveur_actuel() const;
  bool verrouille() const;
  bool mises_a_jour() const;
  // Sets or clears the current server; `verrouille` and `mises_a_jour` never change.
  void remplacer_serveur(std::optional<framework::Url> serveur);

  // The message of the last failed check at start-up or retry.
  std::optional<std::string> erreur() const;
  void remplacer_erreur(std::optional<std::string> erreur);

  // Blocks until no one else holds the granted origins.
  [[nodiscard]] OriginesAutorisees origines_autorisees();

  // The workstation's sign-in origins: fixed for the run, so read without a lock.
  const std::vector<framework::Origin>& origines_connexion() const { return origines_connexion_; }
  // The origins trusted with the session's Kerberos ticket: fixed for the run too.
  const std::vector<framework::Origin>& authentification_integree() const { return authentification_integree_; }
  // The workstation's client certificate, fixed for the run too.
  const std::optional<CertificatClient>& certificat_client() const { return certificat_client_; }

  // Set once by an atomic exchange when the automatic update loop starts.
  std::atomic<bool> verification_lancee{false};
  // Held from an update's offer to the end of its installation (or to the user's refusal).
  std::atomic<bool> installation_en_cours{false};

  // The number of the next secondary window. Starts at 1 in every run; each number is taken
  // by one fetch-and-add, so it is never given twice, even after its window has closed.
  std::atomic<std::uint64_t> compteur_fenetres{1};

 private:
  mutable std::mutex verrou_connexion_;
  Connexion connexion_;
  mutable std::mutex verrou_erreur_;
  std::optional<std::string> erreur_;
  std::mutex verrou_origines_;
  std::set<std::string, std::less<>> origines_autorisees_;
  const std::vector<framework::Origin> origines_connexion_;
  const std::vector<framework::Origin> authentification_integree_;
  const std::optional<CertificatClient> certificat_client_;
};

}  // namespace solvane
