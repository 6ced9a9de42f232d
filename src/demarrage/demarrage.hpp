// The program's entry point and the assembly of the application.
#pragma once

#include <filesystem>
#include <optional>

#include "framework/app.hpp"
#include "framework/context.hpp"
#include "mise_a_jour/mise_a_jour.hpp"
#include "reglages/reglages.hpp"
#include "serveur/verification.hpp"

namespace solvane {

// What may differ between the installed program and a test of it. The installed program
// always uses the defaults: nothing outside the build can move the workstation file.
struct OptionsDemarrage {
  // None: the platform's fixed workstation folder (App::system_config_dir()), kNomReglagesDuPoste.
  std::optional<std::filesystem::path> reglages_du_poste;
  OptionsVerification verification;
  ReglagesMiseAJour mise_a_jour;
};

// The command-line option that prints the support report and exits (0 the server check
// passed, 1 it failed, 2 no server is known) instead of starting the client.
inline constexpr char kOptionDiagnostic[] = "--diagnostic";

// Materialises the built-in configuration, assembles the application and runs its
// event loop with main's `argc` and `argv`. Does not return: the process ends from within
// the loop, or aborts with its failure text on standard error.
[[noreturn]] void demarrer(int argc, char** argv, const OptionsDemarrage& options = {});

// The application with its services, commands, menu-event listener and set-up step, in
// the order the framework initialises them. Tests run it on the in-memory backend.
framework::AppBuilder assembler(framework::Context context, OptionsDemarrage options = {});

}  // namespace solvane
