// The real start page (the compiled-in files under their security policy, the real `infos`
// over a real `Etat`) in the real WebKitGTK, audited by axe-core once the page has drawn the
// asked mode. axe runs as a script of the main frame, before the page's own, and sends its
// findings through the bridge; the program prints them as one JSON line and exits 0.
//   accessibilite_app AXE_MIN_JS premier|connexion|injoignable
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "demarrage/configuration.hpp"
#include "etat/etat.hpp"
#include "files.hpp"
#include "framework/app.hpp"
#include "framework/runtime.hpp"
#include "serveur/messages.hpp"
#include "serveur/selection.hpp"

namespace {

using framework::App;
using framework::Invocation;
using framework::Result;
using framework::json::Value;

// Waits until `infos` has been drawn (the version line filled, the mode's block shown),
// then audits the whole document and reports the rules it broke, with the elements.
const char* kAudit = R"JS(
(function () {
  const mode = "@MODE@";
  const drawn = () => {
    const version = document.getElementById("version");
    const block = document.getElementById(mode);
    return version && version.textContent !== "" && block && !block.hidden;
  };
  const audit = () => {
    axe.run(document, { resultTypes: ["violations"] }).then((results) => {
      window.__BRIDGE__.invoke("rapport_axe", {
        mode: mode,
        fond: getComputedStyle(document.body).backgroundColor,
        regles: results.passes.length + results.violations.length + results.incomplete.length,
        violations: results.violations.map((v) => ({
          id: v.id, impact: v.impact, aide: v.help,
          elements: v.nodes.map((n) => n.target.join(" ") + " : " + n.failureSummary),
        })),
        incompletes: results.incomplete.map((v) => v.id),
      });
    }, (error) => window.__BRIDGE__.invoke("rapport_axe", { erreur: String(error) }));
  };
  document.addEventListener("DOMContentLoaded", () => {
    if (drawn()) return audit();
    const observer = new MutationObserver(() => {
      if (!drawn()) return;
      observer.disconnect();
      audit();
    });
    observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  });
})();
)JS";

std::optional<solvane::ValeursInitiales> valeurs_pour(const std::string& mode) {
  solvane::ValeursInitiales valeurs;
  if (mode == "premier") return valeurs;
  valeurs.serveur = *framework::Url::parse("https://solvane.exemple.org/");
  if (mode == "connexion" || mode == "injoignable") return valeurs;
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || !valeurs_pour(argv[2])) {
    std::cerr << "usage: accessibilite_app AXE_MIN_JS premier|connexion|injoignable\n";
    return 2;
  }
  const std::string mode = argv[2];
  std::string audit = kAudit;
  audit.replace(audit.find("@MODE@"), 6, mode);
  const std::string axe = test_support::read_file(argv[1]);

  std::optional<Result<framework::Context>> configuration;
  if (!framework::runtime::run_with_stack(8 * 1024 * 1024,
                                          [&] { configuration.emplace(solvane::materialiser_configuration()); })) {
    return 2;
  }
  if (!configuration || !*configuration) return 2;
  framework::Context context = std::move(configuration->value());
  // The start page may report to this program, and to nothing else it could not already call.
  auto& regles = *context.access;
  if (!regles.add_permission({"allow-rapport-axe", {"rapport_axe"}, {}}) ||
      !regles.add_capability({"audit", {"principale"}, true, {"/index.html"}, {}, {"allow-rapport-axe"}})) {
    return 2;
  }

  framework::AppBuilder builder(std::move(context));
  builder.command("infos", solvane::infos)
      .command("rapport_axe",
               [](App& app, const Invocation& appel) -> Result<Value> {
                 std::cout << appel.args.dump() << std::endl;
                 app.exit(0);
                 return Value(nullptr);
               })
      .setup([mode, audit, axe](App& app) -> Result<void> {
        auto etat = std::make_shared<solvane::Etat>(*valeurs_pour(mode));
        if (mode == "injoignable") etat->remplacer_erreur(std::string(solvane::messages::kConnexionImpossible));
        app.manage(etat);
        framework::WindowOptions fenetre;
        fenetre.label = "principale";
        fenetre.title = "Solvane";
        fenetre.main_frame_scripts = {axe, audit};
        auto construite = app.build_window(std::move(fenetre));
        if (!construite) return construite.failure();
        return framework::success();
      });
  framework::Failure echec = std::move(builder).run(argc, argv);
  std::cerr << "could not start: " << echec.message << std::endl;
  return 2;
}
