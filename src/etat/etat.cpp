/*
 * Gives access to the state shared between threads. Each getter locks its group's mutex and
 * returns a copy, so no reference to guarded data gets out; the granted origins are instead
 * reached through an object that owns the lock.
 */
#include "etat/etat.hpp"

#include <utility>

namespace solvane {

// The set's transparent comparator allows a lookup by string_view without building a string.
bool Etat::OriginesAutorisees::contient(std::string_view origine) const { return origines_->contains(origine); }

std::size_t Etat::OriginesAutorisees::taille() const { return origines_->size(); }

// Adding an origin already present changes nothing.
void Etat::OriginesAutorisees::ajouter(std::string origine) { origines_->insert(std::move(origine)); }

Etat::Etat(const ValeursInitiales& depart)
    : connexion_{depart.serveur, depart.verrouille, depart.mises_a_jour},
      origines_connexion_(depart.origines_connexion),
      authentification_integree_(depart.authentification_integree),
      certificat_client_(depart.certificat_client) {}

Etat::Connexion Etat::connexion() const {
  std::lock_guard verrou(verrou_connexion_);
  return connexion_;
}

std::optional<framework::Url> Etat::serveur_actuel() const {
  std::lock_guard verrou(verrou_connexion_);
  return connexion_.serveur;
}

bool Etat::verrouille() const {
  std::lock_guard verrou(verrou_connexion_);
  return connexion_.verrouille;
}

bool Etat::mises_a_jour() const {
  std::lock_guard verrou(verrou_connexion_);
  return connexion_.mises_a_jour;
}

void Etat::remplacer_serveur(std::optional<framework::Url> serveur) {
  std::lock_guard verrou(verrou_connexion_);
  connexion_.serveur = std::move(serveur);
}

std::optional<std::string> Etat::erreur() const {
  std::lock_guard verrou(verrou_erreur_);
  return erreur_;
}

void Etat::remplacer_erreur(std::optional<std::string> erreur) {
  std::lock_guard verrou(verrou_erreur_);
  erreur_ = std::move(erreur);
}

// The lock is taken here and released when the returned object is destroyed. A thread that still
// holds one must not ask for another, since std::mutex is not recursive.
Etat::OriginesAutorisees Etat::origines_autorisees() { return OriginesAutorisees(verrou_origines_, origines_autorisees_); }

}  // namespace solvane
