// The build tool that writes the commands' manifest, capability, header and names from the
// table, run as the build runs it: a table in, four files out, or a failure and no file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files.hpp"
#include "process.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// What one run leaves to examine: the tool's status and output, and the paths it was told to
// write, whether or not the files exist.
struct Sortie {
  test_support::RunResult resultat;
  fs::path permissions, capabilite, entete, script;
};

// Writes the table, then runs the tool on it. Only the table is created here: the folders for the
// capability and the header do not exist yet, so making them is up to the tool. Nothing is
// asserted, which lets the same helper serve runs that should fail.
Sortie generer(const test_support::TempDir& dossier, const std::string& table) {
  test_support::write_file(dossier.path() / "commandes.json", table);
  // The result stays empty at first because the command line is built from these paths.
  Sortie sortie{{},
                dossier.path() / "permissions.json",
                dossier.path() / "capabilities" / "page-locale.json",
                dossier.path() / "include" / "config" / "commandes.hpp",
                dossier.path() / "commandes.js"};
  // The arguments are positional: the table, then permissions, capability, header and script.
  // Swapping two would put the right content under the wrong name.
  sortie.resultat = test_support::run({SOLVANE_TABLE_COMMANDES, (dossier.path() / "commandes.json").string(),
                                       sortie.permissions.string(), sortie.capabilite.string(),
                                       sortie.entete.string(), sortie.script.string()});
  return sortie;
}

// A page of the table; `integree` is the built-in one.
std::string page(const std::string& nom, bool integree, const std::string& description = "Une page.") {
  // The texts are pasted into the JSON unescaped, so a caller writes the JSON escapes itself. The
  // name also gives the document: page("page-incident", false) lists "/page-incident.html", has no
  // other permission and is not built in.
  return R"({ "nom": ")" + nom + R"(", "description": ")" + description +
         R"(", "fenetres": ["principale", "fenetre-*"], "locale": true, "documents": ["/)" + nom +
         R"(.html"], "autres_permissions": [)" + (integree ? R"("core:default")" : "") +
         R"(], "integree": )" + (integree ? "true" : "false") + " }";
}

// Joins ready-made JSON fragments: an empty string gives an empty list, and several entries need
// their own commas.
std::string table(const std::string& commandes, const std::string& pages) {
  return R"({ "commandes": [)" + commandes + R"(], "pages": [)" + pages + "] }";
}

TEST(TableCommandes, WritesEveryFileFromTheTable) {
  test_support::TempDir dossier;
  // The second command's name differs from its permission, "reprendre" against
  // "reprendre-la-page", so an output that confuses the two is caught. It is granted to both pages
  // and "infos" to one, which makes the pages' permissions differ as well.
  const auto sortie =
      generer(dossier, table(R"({ "nom": "infos", "mode": "sync", "permission": "infos", "pages": ["accueil"] },
                               { "nom": "reprendre", "mode": "async", "permission": "reprendre-la-page",
                                 "pages": ["accueil", "page-incident"] })",
                             page("accueil", true, R"(La page \"d'accueil\" \\ ici.)") + ", " +
                                 page("page-incident", false)));
  ASSERT_EQ(sortie.resultat.status, 0) << sortie.resultat.output;

  // Identifiers are built from the permission and the lists from the command's name. The whole
  // file is compared, so the order, allow entries before deny entries, is checked too.
  EXPECT_EQ(test_support::read_file(sortie.permissions), R"({
  "permissions": [
    { "identifier": "allow-infos", "allow": ["infos"] },
    { "identifier": "allow-reprendre-la-page", "allow": ["reprendre"] },
    { "identifier": "deny-infos", "deny": ["infos"] },
    { "identifier": "deny-reprendre-la-page", "deny": ["reprendre"] }
  ]
}
)");
  // The description's quote and backslash stay escaped as the table wrote them.
  EXPECT_EQ(test_support::read_file(sortie.capabilite), R"({
  "identifier": "accueil",
  "description": "La page \"d'accueil\" \\ ici.",
  "windows": ["principale", "fenetre-*"],
  "webviews": [],
  "local": true,
  "pages": ["/accueil.html"],
  "remote": [],
  "permissions": [
    "core:default",
    "allow-infos",
    "allow-reprendre-la-page"
  ]
}
)");
  // The page's script knows commands by their names alone: "reprendre-la-page" must not appear.
  EXPECT_EQ(test_support::read_file(sortie.script), R"(// Written by the build from config/commandes.json: the commands the local pages invoke.
"use strict";

window.COMMANDES = Object.freeze({
  infos: "infos",
  reprendre: "reprendre",
});
)");

  // The header is checked by fragments, which leaves the text around them free to change.
  const std::string entete = test_support::read_file(sortie.entete);
  EXPECT_THAT(entete, HasSubstr("enum class Commande {\n  infos,\n  reprendre,\n};\n"));
  // The table's "sync" and "async" become Mode::synchrone and Mode::asynchrone, and the array's
  // size must match the number of commands, here 2.
  EXPECT_THAT(entete, HasSubstr("inline constexpr std::array<Description, 2> kCommandes = {{\n"
                                "    {Commande::infos, \"infos\", Mode::synchrone, \"allow-infos\"},\n"
                                "    {Commande::reprendre, \"reprendre\", Mode::asynchrone, "
                                "\"allow-reprendre-la-page\"},\n}};\n"));
  // The built-in page names only its documents; the other is granted at run time.
  EXPECT_THAT(entete, HasSubstr("inline constexpr std::array<std::string_view, 1> kDocumentsAccueil = "
                                "{\"/accueil.html\"};\n\n"
                                "inline constexpr std::array<std::string_view, 2> kFenetresPageIncident = "
                                "{\"principale\", \"fenetre-*\"};\n"
                                "inline constexpr std::array<std::string_view, 1> kDocumentsPageIncident = "
                                "{\"/page-incident.html\"};\n"
                                "inline constexpr std::array<std::string_view, 1> kPermissionsPageIncident = "
                                "{\"allow-reprendre-la-page\"};\n"
                                "inline constexpr Page kPageIncident{\"page-incident\", kFenetresPageIncident, true, "
                                "kDocumentsPageIncident, kPermissionsPageIncident};\n\n"
                                "}  // namespace solvane::commandes\n"));
  // Checks the other half of the rule: finding the documents' constant does not show that the
  // windows' one was left out.
  EXPECT_THAT(entete, ::testing::Not(HasSubstr("kFenetresAccueil")));
}

TEST(TableCommandes, AFaultyTableIsNamedAndLeavesNoFile) {
  // A valid command and a valid built-in page, reused below so that a row departs from a sound
  // table by the fault it names.
  const std::string commande = R"({ "nom": "infos", "mode": "sync", "permission": "infos", "pages": ["accueil"] })";
  const std::string accueil = page("accueil", true);
  struct Cas {
    const char* nom;
    std::string table;
    // A part of the expected output, enough to identify the fault and the name concerned.
    const char* message;
  };
  // Rows about a second, faulty page keep the built-in "accueil" beside it, so that the lack of a
  // built-in page is not the fault reported. In "deux\\nlignes" the file receives a backslash and
  // an n, which JSON decodes to a newline: the syntax is valid and the control character appears
  // only after parsing. A repeated key, on the other hand, gives the same message as broken JSON.
  const std::vector<Cas> cas = {
      {"not JSON", "{ \"commandes\": [", "not a JSON object"},
      {"a key given twice", R"({ "commandes": [], "commandes": [], "pages": [] })", "not a JSON object"},
      {"no list of pages", R"({ "commandes": [] })", "the table has no list \"pages\""},
      {"no built-in page", table(commande, page("accueil", false)), "no page is built in"},
      {"two built-in pages", table("", accueil + ", " + page("autre", true)),
       "only one page is built in, not \"accueil\" and \"autre\""},
      {"a page described twice", table("", accueil + ", " + page("accueil", false)),
       "the page \"accueil\" is described twice"},
      {"a page that names no C++ constant", table("", accueil + ", " + page("2-pages", false)),
       "\"2-pages\" cannot name a C++ constant"},
      {"a page's field of the wrong type", table("", R"({ "nom": "accueil", "description": "", "fenetres": "principale",
                                                   "locale": true, "documents": [], "autres_permissions": [],
                                                   "integree": true })"),
       "the page \"accueil\" has no list \"fenetres\""},
      {"a control character", table("", page("accueil", true, "deux\\nlignes")),
       "\"description\" holds a control character"},
      {"a command's missing field", table(R"({ "nom": "infos", "mode": "sync", "pages": [] })", accueil),
       "the command \"infos\" has no text \"permission\""},
      {"a command name in capitals", table(R"({ "nom": "Infos", "mode": "sync", "permission": "infos", "pages": [] })",
                                           accueil),
       "\"Infos\" is no command name"},
      {"a command named twice", table(commande + ", " + commande, accueil), "the command \"infos\" is named twice"},
      {"an unknown mode", table(R"({ "nom": "infos", "mode": "parfois", "permission": "infos", "pages": [] })", accueil),
       "the mode of \"infos\" is \"sync\" or \"async\", not \"parfois\""},
      {"a grant to an unknown page",
       table(R"({ "nom": "infos", "mode": "sync", "permission": "infos", "pages": ["ailleurs"] })", accueil),
       "\"infos\" is granted to \"ailleurs\", which no page describes"},
  };
  for (const Cas& c : cas) {
    // A new folder per case, so a file found below can only come from this run.
    test_support::TempDir dossier;
    const auto sortie = generer(dossier, c.table);
    // Exactly 1, the tool's own refusal, rather than just any non-zero status. EXPECT lets the
    // remaining cases run, each failure carrying the case's name.
    EXPECT_EQ(sortie.resultat.status, 1) << c.nom;
    // The message names the table and the fault.
    EXPECT_THAT(sortie.resultat.output, HasSubstr("commandes.json: ")) << c.nom;
    EXPECT_THAT(sortie.resultat.output, HasSubstr(c.message)) << c.nom;
    // All four paths are checked, because a fault discovered late could otherwise leave some
    // outputs already written for the build to pick up.
    for (const auto& fichier : {sortie.permissions, sortie.capabilite, sortie.entete, sortie.script}) {
      EXPECT_FALSE(fs::exists(fichier)) << c.nom << ": " << fichier;
    }
  }
}

}  // namespace
