// A message for the user that waits until it is read.
#pragma once

#include <string>

#include "framework/app.hpp"

namespace solvane {

// Shows a dialog with `titre`, `texte`, the kind `genre` and one button "OK", and waits
// until it is closed; the answer is ignored. Blocks the calling thread, so it is called
// off the main thread (there it shows nothing and returns at once).
void afficher_message(framework::App& app, const std::string& titre, const std::string& texte,
                      framework::MessageKind genre);

}  // namespace solvane
