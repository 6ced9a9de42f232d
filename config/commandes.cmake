# The application's commands are named once, in config/commandes.json. From that table this
# script writes, at configure time (and again whenever the table changes):
#   permissions.json          the permission manifest: allow-<permission> and deny-<permission>
#                             for every command
#   capabilities/<page>.json  the built-in capability (the page whose "integree" is true)
#   include/config/commandes.hpp
#                             the commands for start-up, which registers one handler for each,
#                             and the grants made at run time (windows and permissions per page)
#   commandes.js              the names the local pages invoke, embedded beside the start page
# Each file is rewritten only when its content changes, so an unchanged table rebuilds nothing.

# `texte` as a JSON (and C++ or JavaScript) string literal, quotes included.
function(_commandes_chaine texte out)
  string(REPLACE "\\" "\\\\" texte "${texte}")
  string(REPLACE "\"" "\\\"" texte "${texte}")
  set(${out} "\"${texte}\"" PARENT_SCOPE)
endfunction()

# The strings of the JSON array at `chemin...` of `json`, as a CMake list.
function(_commandes_liste json out)
  string(JSON n LENGTH "${json}" ${ARGN})
  set(liste)
  if(n GREATER 0)
    math(EXPR dernier "${n} - 1")
    foreach(i RANGE ${dernier})
      string(JSON element GET "${json}" ${ARGN} ${i})
      list(APPEND liste "${element}")
    endforeach()
  endif()
  set(${out} "${liste}" PARENT_SCOPE)
endfunction()

# Each string of a CMake list, quoted.
function(_commandes_guillemets out)
  set(liste)
  foreach(element ${ARGN})
    _commandes_chaine("${element}" element)
    list(APPEND liste "${element}")
  endforeach()
  set(${out} "${liste}" PARENT_SCOPE)
endfunction()

# `items` (a CMake list of already quoted strings) joined by ", ".
function(_commandes_joindre out)
  list(JOIN ARGN ", " joint)
  set(${out} "${joint}" PARENT_SCOPE)
endfunction()

function(_commandes_ecrire chemin contenu)
  file(WRITE "${chemin}.tmp" "${contenu}")
  configure_file("${chemin}.tmp" "${chemin}" COPYONLY)
  file(REMOVE "${chemin}.tmp")
endfunction()

# A C++ identifier for a page name: "page-locale" gives "page_locale".
function(_commandes_identifiant nom out)
  string(REPLACE "-" "_" nom "${nom}")
  if(NOT nom MATCHES "^[a-z][a-z0-9_]*$")
    message(FATAL_ERROR "config/commandes.json: \"${nom}\" cannot name a C++ constant")
  endif()
  set(${out} "${nom}" PARENT_SCOPE)
endfunction()

function(solvane_generer_commandes table dossier)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  file(READ ${table} json)

  # The pages, checked before any command names one.
  string(JSON nombre_pages LENGTH "${json}" pages)
  math(EXPR derniere_page "${nombre_pages} - 1")
  set(pages)
  set(page_integree)
  foreach(p RANGE ${derniere_page})
    string(JSON nom GET "${json}" pages ${p} nom)
    if(nom IN_LIST pages)
      message(FATAL_ERROR "config/commandes.json: the page \"${nom}\" is described twice")
    endif()
    list(APPEND pages ${nom})
    string(JSON integree GET "${json}" pages ${p} integree)
    if(integree)
      if(page_integree)
        message(FATAL_ERROR "config/commandes.json: only one page is built in, not \"${page_integree}\" and \"${nom}\"")
      endif()
      set(page_integree ${nom})
      set(index_integree ${p})
    endif()
    set(permissions_${p})
  endforeach()
  if(NOT page_integree)
    message(FATAL_ERROR "config/commandes.json: no page is built in")
  endif()

  string(JSON nombre LENGTH "${json}" commandes)
  math(EXPR derniere "${nombre} - 1")
  set(autorisations)
  set(refus)
  set(enumeration)
  set(descriptions)
  set(noms_js)
  set(noms)
  foreach(c RANGE ${derniere})
    string(JSON nom GET "${json}" commandes ${c} nom)
    string(JSON mode GET "${json}" commandes ${c} mode)
    string(JSON permission GET "${json}" commandes ${c} permission)
    _commandes_liste("${json}" pages_commande commandes ${c} pages)
    if(NOT nom MATCHES "^[a-z][a-z0-9_]*$")
      message(FATAL_ERROR "config/commandes.json: \"${nom}\" is no command name (lower case, digits and _)")
    endif()
    if(nom IN_LIST noms)
      message(FATAL_ERROR "config/commandes.json: the command \"${nom}\" is named twice")
    endif()
    list(APPEND noms ${nom})
    if(mode STREQUAL "sync")
      set(mode_cpp synchrone)
    elseif(mode STREQUAL "async")
      set(mode_cpp asynchrone)
    else()
      message(FATAL_ERROR "config/commandes.json: the mode of \"${nom}\" is \"sync\" or \"async\", not \"${mode}\"")
    endif()
    string(APPEND autorisations "    { \"identifier\": \"allow-${permission}\", \"allow\": [\"${nom}\"] },\n")
    string(APPEND refus "    { \"identifier\": \"deny-${permission}\", \"deny\": [\"${nom}\"] },\n")
    string(APPEND enumeration "  ${nom},\n")
    string(APPEND descriptions
           "    {Commande::${nom}, \"${nom}\", Mode::${mode_cpp}, \"allow-${permission}\"},\n")
    string(APPEND noms_js "  ${nom}: \"${nom}\",\n")
    foreach(page ${pages_commande})
      list(FIND pages ${page} p)
      if(p LESS 0)
        message(FATAL_ERROR "config/commandes.json: \"${nom}\" is granted to \"${page}\", which no page describes")
      endif()
      list(APPEND permissions_${p} "\"allow-${permission}\"")
    endforeach()
  endforeach()

  # The manifest: every allow, then every deny, in the table's order.
  string(REGEX REPLACE ",\n$" "\n" liste "${autorisations}${refus}")
  _commandes_ecrire(${dossier}/permissions.json "{\n  \"permissions\": [\n${liste}  ]\n}\n")

  # The built-in capability.
  set(p ${index_integree})
  string(JSON description GET "${json}" pages ${p} description)
  _commandes_chaine("${description}" description)
  _commandes_liste("${json}" fenetres pages ${p} fenetres)
  _commandes_guillemets(fenetres ${fenetres})
  _commandes_joindre(fenetres ${fenetres})
  string(JSON locale GET "${json}" pages ${p} locale)
  if(locale)
    set(locale true)
  else()
    set(locale false)
  endif()
  _commandes_liste("${json}" documents pages ${p} documents)
  _commandes_guillemets(documents ${documents})
  _commandes_joindre(documents ${documents})
  _commandes_liste("${json}" autres pages ${p} autres_permissions)
  _commandes_guillemets(autres ${autres})
  list(JOIN autres ",\n    " autres_texte)
  list(JOIN permissions_${p} ",\n    " permissions_texte)
  if(autres_texte AND permissions_texte)
    set(permissions_texte "${autres_texte},\n    ${permissions_texte}")
  else()
    set(permissions_texte "${autres_texte}${permissions_texte}")
  endif()
  _commandes_ecrire(${dossier}/capabilities/${page_integree}.json
    "{\n  \"identifier\": \"${page_integree}\",\n  \"description\": ${description},\n  \"windows\": [${fenetres}],\n  \"webviews\": [],\n  \"local\": ${locale},\n  \"pages\": [${documents}],\n  \"remote\": [],\n  \"permissions\": [\n    ${permissions_texte}\n  ]\n}\n")

  # The pages granted at run time, for the code that grants them.
  set(pages_cpp)
  foreach(p RANGE ${derniere_page})
    string(JSON nom GET "${json}" pages ${p} nom)
    _commandes_identifiant(${nom} espace)
    _commandes_liste("${json}" fenetres pages ${p} fenetres)
    list(LENGTH fenetres nombre_fenetres)
    _commandes_guillemets(fenetres ${fenetres})
    _commandes_joindre(fenetres ${fenetres})
    _commandes_liste("${json}" documents pages ${p} documents)
    list(LENGTH documents nombre_documents)
    _commandes_guillemets(documents ${documents})
    _commandes_joindre(documents ${documents})
    _commandes_liste("${json}" autres pages ${p} autres_permissions)
    _commandes_guillemets(autres ${autres})
    set(permissions ${autres} ${permissions_${p}})
    list(LENGTH permissions nombre_permissions)
    _commandes_joindre(permissions ${permissions})
    string(JSON locale GET "${json}" pages ${p} locale)
    if(locale)
      set(locale true)
    else()
      set(locale false)
    endif()
    # "page_incident" gives "PageIncident".
    string(REPLACE "_" ";" mots "${espace}")
    set(nom_cpp)
    foreach(mot ${mots})
      string(SUBSTRING "${mot}" 0 1 initiale)
      string(TOUPPER "${initiale}" initiale)
      string(SUBSTRING "${mot}" 1 -1 reste)
      string(APPEND nom_cpp "${initiale}${reste}")
    endforeach()
    if(p EQUAL index_integree)
      # Granted by its capability file; its documents named here for the code that shows them.
      string(APPEND pages_cpp
        "inline constexpr std::array<std::string_view, ${nombre_documents}> kDocuments${nom_cpp} = {${documents}};\n\n")
      continue()
    endif()
    string(APPEND pages_cpp
      "inline constexpr std::array<std::string_view, ${nombre_fenetres}> kFenetres${nom_cpp} = {${fenetres}};\n"
      "inline constexpr std::array<std::string_view, ${nombre_documents}> kDocuments${nom_cpp} = {${documents}};\n"
      "inline constexpr std::array<std::string_view, ${nombre_permissions}> kPermissions${nom_cpp} = {${permissions}};\n"
      "inline constexpr Page k${nom_cpp}{\"${nom}\", kFenetres${nom_cpp}, ${locale}, kDocuments${nom_cpp}, kPermissions${nom_cpp}};\n\n")
  endforeach()

  _commandes_ecrire(${dossier}/include/config/commandes.hpp
"// Written by the build from config/commandes.json (config/commandes.cmake): edit the table.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace solvane::commandes {

enum class Commande {
${enumeration}};

enum class Mode { synchrone, asynchrone };

struct Description {
  Commande commande;
  std::string_view nom;
  Mode mode;
  std::string_view permission;  // the permission that grants it
};

// Every command, in the table's order, which is the enumeration's.
inline constexpr std::array<Description, ${nombre}> kCommandes = {{
${descriptions}}};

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
${pages_cpp}}  // namespace solvane::commandes
")

  _commandes_ecrire(${dossier}/commandes.js
"// Written by the build from config/commandes.json: the commands the local pages invoke.
\"use strict\";

window.COMMANDES = Object.freeze({
${noms_js}});
")
endfunction()
