#include "diagnostic/journal.hpp"

#include <utility>

namespace solvane {

void JournalDeSession::noter_incident(Incident incident) {
  std::lock_guard verrou(verrou_);
  incidents_.push_back(std::move(incident));
  while (incidents_.size() > kIncidentsGardes) incidents_.pop_front();
}

void JournalDeSession::noter_mise_a_jour(MiseAJour verification) {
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
