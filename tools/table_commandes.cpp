// Build tool: from the one table of the application's commands (config/commandes.json)
// writes what names them elsewhere.
//   table_commandes TABLE PERMISSIONS CAPABILITE ENTETE SCRIPT
// PERMISSIONS  the permission manifest: allow-<permission> and deny-<permission> for every
//              command, every allow first, in the table's order
// CAPABILITE   the capability of the built-in page (the page whose "integree" is true)
// ENTETE       config/commandes.hpp: the commands for start-up, which registers one handler
//              for each, and the grants made at run time (windows and permissions per page)
// SCRIPT       commandes.js: the names the local pages invoke, embedded beside the start page
// The whole table is checked before anything is written: a faulty table leaves no file
// behind. Every file is written at each run, even unchanged: Make, which decides from the
// files' times, would otherwise run the tool again at every build after a table edit that
// changed nothing.
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.hpp"
#include "framework/result.hpp"

namespace {

using framework::fail;
using framework::Result;
using Valeur = framework::json::Value;

// One entry of the table's "commandes" list, built only once its fields have passed the checks in
// generer. The position in the vector matters: it becomes the enumerator's value in the generated
// header.
struct Commande {
  std::string nom;
  std::string mode_cpp;  // "synchrone" or "asynchrone"
  // Kept without a prefix; generer puts "allow-" or "deny-" in front where it writes the
  // permission.
  std::string permission;
};

// One entry of the "pages" list. Its own JSON object fills the fields down to integree; the last
// one is filled later, while the commands are read, because each command lists the pages that may
// call it.
struct Page {
  std::string nom;
  std::string description;
  std::vector<std::string> fenetres;
  bool locale = false;
  std::vector<std::string> documents;
  // Permissions that come from no command of the table. They are copied as written and placed
  // ahead of the commands' own.
  std::vector<std::string> autres_permissions;
  bool integree = false;
  std::vector<std::string> permissions_commandes;  // "allow-…" of the commands granted to it
};

// The complete texts of the four outputs, held in memory so that main starts writing only when
// generer has succeeded.
struct Fichiers {
  std::string permissions, capabilite, entete, script;
};

// Accepts a lower-case ASCII letter followed by lower-case letters, digits or underscores. Command
// names are written without quotes as C++ enumerators and JavaScript keys, so a hyphen or an
// accent would break the generated code. The empty test must come first, since nom[0] is read
// right after it. nom_cpp applies the same rule to page names.
bool nom_de_commande(std::string_view nom) {
  if (nom.empty() || nom[0] < 'a' || nom[0] > 'z') return false;
  for (char c : nom) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// The table's texts end up in JSON, C++ and JavaScript literals: quotes and backslashes are
// escaped, and a control character, which each would write differently, is refused.
std::string chaine(std::string_view texte) {
  std::string sortie = "\"";
  for (char c : texte) {
    if (c == '"' || c == '\\') sortie += '\\';
    sortie += c;
  }
  return sortie + "\"";
}

// The separator goes between elements only, so a list in JSON gets no trailing comma, which JSON
// forbids. An empty list gives an empty string.
std::string joindre(const std::vector<std::string>& elements, std::string_view separateur) {
  std::string sortie;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) sortie += separateur;
    sortie += elements[i];
  }
  return sortie;
}

std::vector<std::string> entre_guillemets(const std::vector<std::string>& elements) {
  std::vector<std::string> sortie;
  for (const auto& element : elements) sortie.push_back(chaine(element));
  return sortie;
}

// Reads a required text field. `ou` says where the object stands in the table and opens the error
// message. An empty text is accepted here; callers that need more, such as a valid name, check it
// themselves.
Result<std::string> texte(const Valeur& objet, const std::string& ou, const char* cle) {
  const auto trouve = objet.find(cle);
  if (trouve == objet.end() || !trouve->is_string()) return fail(ou + " has no text \"" + cle + "\"");
  const auto& valeur = trouve->get_ref<const std::string&>();
  for (char c : valeur) {
    // Without the cast, a platform with signed char would see the bytes of an accented UTF-8
    // letter as negative, hence below 0x20, and refuse them.
    if (static_cast<unsigned char>(c) < 0x20) return fail(ou + ": \"" + cle + "\" holds a control character");
  }
  return valeur;
}

// Only a JSON true or false will do: a missing key is an error rather than false, and neither 0
// nor "true" is converted.
Result<bool> booleen(const Valeur& objet, const std::string& ou, const char* cle) {
  const auto trouve = objet.find(cle);
  if (trouve == objet.end() || !trouve->is_boolean()) return fail(ou + " has no true or false \"" + cle + "\"");
  return trouve->get<bool>();
}

// The list counterpart of texte: the key is required, but the list may be empty. Order and
// repeated elements are kept.
Result<std::vector<std::string>> textes(const Valeur& objet, const std::string& ou, const char* cle) {
  const auto trouve = objet.find(cle);
  if (trouve == objet.end() || !trouve->is_array()) return fail(ou + " has no list \"" + cle + "\"");
  std::vector<std::string> sortie;
  for (const auto& element : *trouve) {
    if (!element.is_string()) return fail(ou + ": \"" + cle + "\" holds something other than text");
    const auto& valeur = element.get_ref<const std::string&>();
    for (char c : valeur) {
      if (static_cast<unsigned char>(c) < 0x20) return fail(ou + ": \"" + cle + "\" holds a control character");
    }
    sortie.push_back(valeur);
  }
  return sortie;
}

// Checks that each element is an object, so callers can look up keys in it straight away. The
// result points into `table` instead of copying the list, so it is valid only while the parsed
// table lives.
Result<const Valeur*> liste(const Valeur& table, const char* cle) {
  const auto trouve = table.find(cle);
  if (trouve == table.end() || !trouve->is_array()) return fail(std::string("the table has no list \"") + cle + "\"");
  for (const auto& element : *trouve) {
    if (!element.is_object()) return fail(std::string("\"") + cle + "\" holds something other than objects");
  }
  return &*trouve;
}

// "page-incident" gives "PageIncident"; the name must also make a C++ identifier.
Result<std::string> nom_cpp(const std::string& page) {
  // Works on a copy with hyphens turned into underscores, so that the command-name rule can judge
  // the page's name too. "page-incident" becomes "page_incident" and passes; "Page" or "2-pages"
  // fails.
  std::string identifiant = page;
  for (char& c : identifiant) {
    if (c == '-') c = '_';
  }
  if (!nom_de_commande(identifiant)) return fail("\"" + page + "\" cannot name a C++ constant");
  std::string sortie;
  bool initiale = true;
  for (char c : identifiant) {
    if (c == '_') {
      initiale = true;
    } else {
      // A digit after a separator is copied as it is and also ends the initial position: "page-2b"
      // gives "Page2b".
      sortie += initiale && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
      initiale = false;
    }
  }
  return sortie;
}

// Turns the table's text into the four output texts, or returns the first error met. Pages are
// read first, then commands, which add their permissions to the pages, and only then is text
// produced. It touches no file.
Result<Fichiers> generer(std::string_view texte_table) {
  auto lue = framework::json::parse_object(texte_table);
  if (!lue) return fail("not a JSON object: " + lue.error());
  const Valeur& table = *lue;

  // The pages, checked before any command names one.
  auto pages_json = liste(table, "pages");
  if (!pages_json) return pages_json.failure();
  std::vector<Page> pages;
  const Page* integree = nullptr;
  for (const auto& objet : **pages_json) {
    // An entry is stored only after its checks, so the size plus one is the rank of the entry
    // being read: with two pages stored, the message says "the page #3". Once the name is known,
    // messages use it instead.
    const std::string ou = "the page #" + std::to_string(pages.size() + 1);
    Page page;
    auto nom = texte(objet, ou, "nom");
    if (!nom) return nom.failure();
    page.nom = *nom;
    const std::string ou_nom = "the page \"" + page.nom + "\"";
    auto description = texte(objet, ou_nom, "description");
    auto fenetres = textes(objet, ou_nom, "fenetres");
    auto locale = booleen(objet, ou_nom, "locale");
    auto documents = textes(objet, ou_nom, "documents");
    auto autres = textes(objet, ou_nom, "autres_permissions");
    auto est_integree = booleen(objet, ou_nom, "integree");
    if (!description) return description.failure();
    if (!fenetres) return fenetres.failure();
    if (!locale) return locale.failure();
    if (!documents) return documents.failure();
    if (!autres) return autres.failure();
    if (!est_integree) return est_integree.failure();
    // The identifier itself is dropped here; the check is what counts. It lets the generation
    // further down dereference nom_cpp's result without testing it.
    if (auto identifiant = nom_cpp(page.nom); !identifiant) return identifiant.failure();
    for (const auto& autre : pages) {
      if (autre.nom == page.nom) return fail("the page \"" + page.nom + "\" is described twice");
    }
    page.description = *description;
    page.fenetres = *fenetres;
    page.locale = *locale;
    page.documents = *documents;
    page.autres_permissions = *autres;
    page.integree = *est_integree;
    pages.push_back(std::move(page));
  }
  // Done in a second pass because push_back may move the vector's elements, which would leave a
  // pointer taken during the first loop dangling. From here on `pages` no longer grows, so
  // `integree` stays valid.
  for (const auto& page : pages) {
    if (!page.integree) continue;
    if (integree) return fail("only one page is built in, not \"" + integree->nom + "\" and \"" + page.nom + "\"");
    integree = &page;
  }
  if (!integree) return fail("no page is built in");

  auto commandes_json = liste(table, "commandes");
  if (!commandes_json) return commandes_json.failure();
  std::vector<Commande> commandes;
  for (const auto& objet : **commandes_json) {
    const std::string ou = "the command #" + std::to_string(commandes.size() + 1);
    auto nom = texte(objet, ou, "nom");
    if (!nom) return nom.failure();
    const std::string ou_nom = "the command \"" + *nom + "\"";
    auto mode = texte(objet, ou_nom, "mode");
    auto permission = texte(objet, ou_nom, "permission");
    auto pages_commande = textes(objet, ou_nom, "pages");
    if (!mode) return mode.failure();
    if (!permission) return permission.failure();
    if (!pages_commande) return pages_commande.failure();
    if (!nom_de_commande(*nom)) return fail("\"" + *nom + "\" is no command name (lower case, digits and _)");
    // A repeated name would declare the same enumerator twice in the generated header.
    for (const auto& autre : commandes) {
      if (autre.nom == *nom) return fail("the command \"" + *nom + "\" is named twice");
    }
    Commande commande{*nom, "", *permission};
    // The table's words are mapped to the enumerators of the generated Mode, since mode_cpp is
    // written after "Mode::" without quotes.
    if (*mode == "sync") {
      commande.mode_cpp = "synchrone";
    } else if (*mode == "async") {
      commande.mode_cpp = "asynchrone";
    } else {
      return fail("the mode of \"" + *nom + "\" is \"sync\" or \"async\", not \"" + *mode + "\"");
    }
    // Grants are recorded on the page's side, in the order of the commands. The pointer may be the
    // built-in page as well, whose grants end up in the capability rather than in the header. Page
    // names are unique, so at most one candidate matches.
    for (const auto& nom_page : *pages_commande) {
      Page* page = nullptr;
      for (auto& candidate : pages) {
        if (candidate.nom == nom_page) page = &candidate;
      }
      if (!page) return fail("\"" + *nom + "\" is granted to \"" + nom_page + "\", which no page describes");
      page->permissions_commandes.push_back("allow-" + commande.permission);
    }
    commandes.push_back(std::move(commande));
  }

  Fichiers fichiers;

  // The manifest: every allow, then every deny, in the table's order.
  std::vector<std::string> lignes;
  // A command lire_etat with the permission lire-etat gives { "identifier": "allow-lire-etat",
  // "allow": ["lire_etat"] }.
  for (const auto& c : commandes) {
    lignes.push_back("    { \"identifier\": " + chaine("allow-" + c.permission) + ", \"allow\": [" + chaine(c.nom) + "] }");
  }
  for (const auto& c : commandes) {
    lignes.push_back("    { \"identifier\": " + chaine("deny-" + c.permission) + ", \"deny\": [" + chaine(c.nom) + "] }");
  }
  // The last entry gets its line break here, as joindre adds none after it; without commands the
  // break is left out, which avoids a blank line.
  fichiers.permissions = "{\n  \"permissions\": [\n" + joindre(lignes, ",\n") + (lignes.empty() ? "" : "\n") + "  ]\n}\n";

  // The built-in capability.
  std::vector<std::string> permissions = entre_guillemets(integree->autres_permissions);
  for (const auto& p : entre_guillemets(integree->permissions_commandes)) permissions.push_back(p);
  fichiers.capabilite = "{\n  \"identifier\": " + chaine(integree->nom) + ",\n  \"description\": " +
                        chaine(integree->description) + ",\n  \"windows\": [" +
                        joindre(entre_guillemets(integree->fenetres), ", ") + "],\n  \"webviews\": [],\n  \"local\": " +
                        (integree->locale ? "true" : "false") + ",\n  \"pages\": [" +
                        joindre(entre_guillemets(integree->documents), ", ") +
                        "],\n  \"remote\": [],\n  \"permissions\": [\n    " + joindre(permissions, ",\n    ") +
                        "\n  ]\n}\n";

  // One pass over the commands fills the enumeration and the descriptions together, which keeps
  // them in step: the generated nom() uses an enumerator's value as an index into kCommandes. The
  // trailing commas are allowed in C++ and JavaScript, unlike in the JSON above.
  std::ostringstream enumeration, descriptions, noms_js, pages_cpp;
  for (const auto& c : commandes) {
    enumeration << "  " << c.nom << ",\n";
    // The values follow the field order of the generated Description, which is initialised by
    // position.
    descriptions << "    {Commande::" << c.nom << ", " << chaine(c.nom) << ", Mode::" << c.mode_cpp << ", "
                 << chaine("allow-" + c.permission) << "},\n";
    noms_js << "  " << c.nom << ": " << chaine(c.nom) << ",\n";
  }
  // The pages granted at run time, for the code that grants them; the built-in page, granted
  // by its capability, only names its documents for the code that shows them.
  for (const auto& page : pages) {
    const std::string nom = *nom_cpp(page.nom);
    // The array's size is written out from the list. A page "aide-locale" with two documents gives
    // a std::array of 2 named kDocumentsAideLocale.
    const std::string documents = "inline constexpr std::array<std::string_view, " +
                                  std::to_string(page.documents.size()) + "> kDocuments" + nom + " = {" +
                                  joindre(entre_guillemets(page.documents), ", ") + "};\n";
    if (page.integree) {
      pages_cpp << documents << "\n";
      continue;
    }
    std::vector<std::string> accordees = entre_guillemets(page.autres_permissions);
    for (const auto& p : entre_guillemets(page.permissions_commandes)) accordees.push_back(p);
    // The arrays are written before the Page constant, whose spans refer to them by name. The
    // constant's values follow the field order of the generated Page: name, windows, local,
    // documents, permissions.
    pages_cpp << "inline constexpr std::array<std::string_view, " << page.fenetres.size() << "> kFenetres" << nom
              << " = {" << joindre(entre_guillemets(page.fenetres), ", ") << "};\n"
              << documents << "inline constexpr std::array<std::string_view, " << accordees.size()
              << "> kPermissions" << nom << " = {" << joindre(accordees, ", ") << "};\n"
              << "inline constexpr Page k" << nom << "{" << chaine(page.nom) << ", kFenetres" << nom << ", "
              << (page.locale ? "true" : "false") << ", kDocuments" << nom << ", kPermissions" << nom << "};\n\n";
  }

  // The raw strings are cut exactly where a generated block goes in. Each piece ends with a line
  // break before a block, so the blocks' own indentation and line ends fall into place.
  fichiers.entete = R"(// Written by the build from config/commandes.json (tools/table_commandes.cpp): edit the table.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace solvane::commandes {

enum class Commande {
)" + enumeration.str() + R"(};

enum class Mode { synchrone, asynchrone };

struct Description {
  Commande commande;
  std::string_view nom;
  Mode mode;
  std::string_view permission;  // the permission that grants it
};

// Every command, in the table's order, which is the enumeration's.
inline constexpr std::array<Description, )" + std::to_string(commandes.size()) + R"(> kCommandes = {{
)" + descriptions.str() + R"(}};

constexpr std::string_view nom(Commande commande) { return kCommandes[static_cast<std::size_t>(commande)].nom; }

// What a page is granted: its windows (labels or patterns), whether it is local content and
// then which local documents (paths), and the permissions of its commands.
struct Page {
  std::string_view identifiant;
  std::span<const std::string_view> fenetres;
  bool locale;
  std::span<const std::string_view> documents;
  std::span<const std::string_view> permissions;
};

// The pages granted their commands at run time, and the built-in page's documents.
)" + pages_cpp.str() + R"(}  // namespace solvane::commandes
)";

  // Each key equals its value, so a page can write COMMANDES.lire_etat instead of repeating the
  // string. Freezing keeps page scripts from changing the names.
  fichiers.script = R"(// Written by the build from config/commandes.json: the commands the local pages invoke.
"use strict";

window.COMMANDES = Object.freeze({
)" + noms_js.str() + R"(});
)";
  return fichiers;
}

// Reads the whole file as bytes, without newline conversion. An empty file is no error here: it
// gives an empty text, which is left to the parser in generer.
Result<std::string> lire(const std::filesystem::path& chemin) {
  std::ifstream entree(chemin, std::ios::binary);
  if (!entree) return fail("cannot read " + chemin.string());
  std::ostringstream contenu;
  contenu << entree.rdbuf();
  return contenu.str();
}

Result<void> ecrire(const std::filesystem::path& chemin, const std::string& contenu) {
  std::error_code erreur;
  // A bare file name has no parent, so there is nothing to create. The error code only keeps
  // create_directories from throwing: if the folder is still missing, opening the file fails and
  // the test below reports it.
  if (chemin.has_parent_path()) std::filesystem::create_directories(chemin.parent_path(), erreur);
  std::ofstream sortie(chemin, std::ios::binary | std::ios::trunc);
  sortie << contenu;
  // Closing before the test flushes the buffer, so a write that fails only at that point, on a
  // full disk for instance, is also reported.
  sortie.close();
  if (!sortie) return fail("cannot write " + chemin.string());
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // The program's name plus five paths. A wrong count exits with 2, a failure to read, generate or
  // write with 1.
  if (argc != 6) {
    std::cerr << "usage: table_commandes TABLE PERMISSIONS CAPABILITE ENTETE SCRIPT\n";
    return 2;
  }
  const std::filesystem::path table = argv[1];
  auto texte_table = lire(table);
  if (!texte_table) {
    std::cerr << "table_commandes: " << texte_table.error() << "\n";
    return 1;
  }
  auto fichiers = generer(*texte_table);
  if (!fichiers) {
    std::cerr << "table_commandes: " << table.string() << ": " << fichiers.error() << "\n";
    return 1;
  }
  // Pairs each output path with its text, in the order of the usage line. The pointers refer to
  // `fichiers`, which outlives the loop. The first write that fails ends the run, and files
  // written before it remain.
  for (auto [chemin, contenu] : {std::pair{argv[2], &fichiers->permissions}, std::pair{argv[3], &fichiers->capabilite},
                                 std::pair{argv[4], &fichiers->entete}, std::pair{argv[5], &fichiers->script}}) {
    if (auto ecrit = ecrire(chemin, *contenu); !ecrit) {
      std::cerr << "table_commandes: " << ecrit.error() << "\n";
      return 1;
    }
  }
  return 0;
}
