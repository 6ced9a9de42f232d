/*
 * Builds a one-button message dialog from the caller's text and blocks until it is closed,
 * dropping the answer.
 */
#include "fenetres/dialogues.hpp"

namespace solvane {

void afficher_message(framework::App& app, const std::string& titre, const std::string& texte,
                      framework::MessageKind genre) {
  auto dialogue = app.message(texte);
  dialogue.title(titre).kind(genre).buttons(framework::MessageButtons::ok_custom("OK"));
  (void)dialogue.show_and_wait();
}

}  // namespace solvane
