// Server addresses as the user or the IT department writes them, reduced to one canonical form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/result.hpp"
#include "framework/url.hpp"

namespace solvane {

// Reduces a typed address to its canonical form: scheme, host and non-default port, with
// the path "/" (a bare host gets "https://"). Only https is accepted, and http for the
// hosts "localhost" and "127.0.0.1". Fails with the French text to show the user. Pure;
// any thread.
framework::Result<framework::Url> normaliser_adresse(std::string_view saisie);

// The origin written in `texte`, such as "https://connexion.example.org" (a final "/"
// allowed): https, or http for the same two local hosts as server addresses, and nothing
// else (no user, path, query or fragment). Nothing when it is not one. Pure; any thread.
std::optional<framework::Origin> lire_origine(std::string_view texte);

// The origin text of an address: its origin's ASCII serialisation, that is the canonical
// address without the final "/".
std::string texte_origine(const framework::Url& adresse);

}  // namespace solvane
