// Printing a browsing window through the platform's print dialog, page margins at 0.
#pragma once

#include <optional>

#include "framework/app.hpp"

namespace solvane {

// The command "imprimer": prints the web view whose page invoked it, and answers once the
// dialog is asked for, without waiting for the user. Fails with the framework's text when
// the window is gone. Main thread (a synchronous command).
framework::Result<framework::json::Value> imprimer(framework::App& app, const framework::Invocation& appel);

// The window the menu acts on: the focused browsing window, else `principale` if it is
// still open, else none. A window whose focus cannot be asked (it has just closed) is
// skipped. Any thread.
std::optional<framework::Window> fenetre_cible(const framework::App& app);

}  // namespace solvane
