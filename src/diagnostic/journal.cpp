/*
 * Keeps the session's recent incidents and its latest update check in memory, with one mutex
 * guarding both. Readers get copies, so they hold no lock while using them.
 */
#include "diagnostic/journal.hpp"

#include <utility>

#include "framework/url.hpp"

namespace solvane {

std::string origines_seulement(std::string_view texte) {
  std::string sortie;
  std::size_t debut = 0;
  for (;;) {
    std::size_t trouve = std::string_view::npos;
    for (std::string_view schema : {"https://", "http://"}) {
      // `npos` is the largest value, so a scheme that is not found never wins and the earliest
      // match is kept.
      const std::size_t ici = texte.find(schema, debut);
      if (ici < trouve) trouve = ici;
    }
    if (trouve == std::string_view::npos) break;
    // Only a space, line feed or tab ends an address, so punctuation stuck to it is dropped with
    // the path.
    std::size_t fin = trouve;
    while (fin < texte.size() && texte[fin] != ' ' && texte[fin] != '\n' && texte[fin] != '\t') ++fin;
    sortie.append(texte.substr(debut, trouve - debut));
    auto adresse = framework::Url::parse(texte.substr(trouve, fin - trouve));
    // What does not parse is no address anyone could follow, but it is dropped all the same.
    sortie += adresse ? adresse->origin().serialize() : "…";
    debut = fin;
  }
  sortie.append(texte.substr(debut));
  return sortie;
}

void JournalDeSession::noter_incident(Incident incident) {
  std::lock_guard verrou(verrou_);
  // Appending before trimming means the oldest entries are the ones that go.
  incidents_.push_back(std::move(incident));
  while (incidents_.size() > kIncidentsGardes) incidents_.pop_front();
}

void JournalDeSession::noter_mise_a_jour(MiseAJour verification) {
  // Done before locking, so parsing never holds up readers.
  verification.resultat = origines_seulement(verification.resultat);
  std::lock_guard verrou(verrou_);
  mise_a_jour_ = std::move(verification);
}

std::vector<JournalDeSession::Incident> JournalDeSession::incidents() const {
  std::lock_guard verrou(verrou_);
  return {incidents_.begin(), incidents_.end()};
}

std::optional<JournalDeSession::MiseAJour> JournalDeSession::derniere_mise_a_jour() const {
  std::lock_guard verrou(verrou_);
  return mise_a_jour_;
}

}  // namespace solvane
