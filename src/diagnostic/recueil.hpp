// Gathering the report's facts through the framework: the files, the installation, the
// server check and the certificate look run now, the proxies and the machine.
#pragma once

#include <filesystem>
#include <optional>

#include "diagnostic/rapport.hpp"
#include "framework/app.hpp"
#include "framework/context.hpp"
#include "framework/url.hpp"
#include "serveur/verification.hpp"

namespace solvane {

// What the report is gathered from; the running instance keeps its own as managed state.
struct EntreesDiagnostic {
  const framework::Context* contexte = nullptr;
  // None: the platform's workstation folder, as start-up reads it.
  std::optional<std::filesystem::path> chemin_poste;
  OptionsVerification verification;
  bool gestionnaire_de_paquets = false;
  // For a running instance, its current server, which the user may have changed since
  // start-up; none for the command line, which takes the server start-up would take.
  std::optional<std::optional<framework::Url>> serveur_actuel;
};

// Reads the files, checks the server and looks at its certificate: blocks for up to twice
// the check's time limit. Never on the main thread.
FaitsDiagnostic recueillir(const EntreesDiagnostic& entrees);

// The running instance's report, from its EntreesDiagnostic and its current server, with
// what this run has seen (JournalDeSession), shown in the report window; returns at once
// (the facts are gathered on the runtime). Any thread.
void afficher_diagnostic(framework::App& app);

// `solvane --diagnostic`: prints the report on standard output and returns the exit status
// (code_de_sortie). Before any application runs; no display needed.
int diagnostic_en_ligne_de_commande(const framework::Context& contexte, const EntreesDiagnostic& entrees);

}  // namespace solvane
