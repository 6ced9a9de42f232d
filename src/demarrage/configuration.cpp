/*
 * Builds the framework context from texts compiled into the program: the application JSON gives
 * the identity strings, page policy, bridge and updater settings, and separate embedded texts fill
 * the access rules. Each step returns its failure at once, so a caller never receives a
 * half-filled context. The package-manager question decodes the same JSON again, which lets it be
 * asked without a context.
 */
#include "demarrage/configuration.hpp"

#include <utility>
#include <vector>

#include "demarrage/integre.hpp"

namespace solvane {
namespace {

using framework::fail;
using framework::Result;
using framework::json::Fields;
using framework::json::Value;

// The server's forms are French: French is checked first, then the user's own language.
constexpr char kLangueOrthographe[] = "fr_FR";

Result<std::string> texte_requis(const Fields& fields, std::string_view cle) {
  // Two layers come back: a failure is passed on unchanged, while an empty optional means the key
  // is absent and becomes an error naming it. Only presence is checked, not content.
  auto valeur = fields.string(cle);
  if (!valeur) return valeur.failure();
  if (!valeur->has_value()) return fail("the configuration has no `" + std::string(cle) + "`");
  return std::move(**valeur);
}

Result<std::vector<std::pair<std::string, std::string>>> directives(const Value& application) {
  std::vector<std::pair<std::string, std::string>> out;
  // Stays null when the security section is missing, is not an object or lacks the policy, so one
  // test below covers these cases. It points into `application` and copies nothing until the loop.
  const Value* liste = nullptr;
  if (auto s = application.find("security"); s != application.end() && s->is_object()) {
    if (auto p = s->find("contentSecurityPolicy"); p != s->end()) liste = &*p;
  }
  if (!liste || !liste->is_array()) return fail("the configuration has no content security policy");
  for (const Value& d : *liste) {
    // One malformed entry rejects the whole policy rather than being skipped. Accepted pairs keep
    // the order of the JSON array.
    if (!d.is_array() || d.size() != 2 || !d[0].is_string() || !d[1].is_string()) {
      return fail("a policy directive must be a pair of strings");
    }
    out.emplace_back(d[0].get<std::string>(), d[1].get<std::string>());
  }
  return out;
}

}  // namespace

Result<framework::Context> materialiser_configuration() {
  auto application = integre::application();
  if (!application) return application.failure();
  Fields champs(*application);

  framework::Context context;
  // Each pair ties a context field to its JSON key, and the first missing key ends the build. The
  // fields must share one type for the braced list to compile.
  for (auto [cible, cle] : {std::pair{&context.package.product_name, "productName"},
                            std::pair{&context.package.package_name, "packageName"},
                            std::pair{&context.package.version, "version"},
                            std::pair{&context.package.author, "author"},
                            std::pair{&context.package.description, "description"},
                            std::pair{&context.identifier, "identifier"}}) {
    auto valeur = texte_requis(champs, cle);
    if (!valeur) return valeur.failure();
    *cible = std::move(*valeur);
  }

  auto politique = directives(*application);
  if (!politique) return politique.failure();
  context.content_security_policy =
      framework::content_security_policy(*politique, integre::embedded_sha256("script"));
  context.assets = framework::AssetTable(integre::embedded_files());

  // Without a bridge section the context keeps its own default; a section that lacks
  // `exposeGlobally` turns exposure on.
  if (auto pont = champs.object("bridge"); pont && pont->has_value()) {
    auto global = (*pont)->boolean("exposeGlobally");
    if (!global) return global.failure();
    context.expose_bridge_globally = global->value_or(true);
  }
  // Copied as raw JSON: only its being an object is checked here.
  auto updater = application->find("updater");
  if (updater == application->end() || !updater->is_object()) return fail("the configuration has no updater section");
  context.updater = *updater;
  context.window_icon_png = std::string(integre::embedded_text("window-icon"));
  context.spell_checking_languages = {kLangueOrthographe};

  // A reference into the context, so the rules added below travel with it. Permissions go in
  // first, built-in then the application's, and the capability last.
  framework::access::Rules& regles = *context.access;
  if (auto r = framework::register_builtin_permissions(regles); !r) return r.failure();
  auto permissions = framework::access::parse_manifest(integre::embedded_text("permissions"), "");
  if (!permissions) return fail("permission manifest: " + permissions.error());
  for (auto& permission : *permissions) {
    if (auto r = regles.add_permission(std::move(permission)); !r) return r.failure();
  }
  auto capacite = framework::access::parse_capability(integre::embedded_text("capability"));
  if (!capacite) return fail("capability: " + capacite.error());
  if (auto r = regles.add_capability(*capacite); !r) return r.failure();
  return context;
}

Result<bool> gere_par_un_gestionnaire_de_paquets() {
  auto application = integre::application();
  if (!application) return application.failure();
  auto par = texte_requis(Fields(*application), "updatesInstalledBy");
  if (!par) return par.failure();
  // Only these two exact words are accepted; another value is a failure, so a misspelling cannot
  // silently pick who installs updates.
  if (*par == "packageManager") return true;
  if (*par == "client") return false;
  return fail("`updatesInstalledBy` must be \"client\" or \"packageManager\"");
}

}  // namespace solvane
