/*
 * Builds the spell-checking list: the preferred languages in order, then the locale's own unless
 * its language is already covered.
 */
#include "framework/spelling.hpp"

#include <algorithm>

namespace framework {
namespace {

// "en_US" from "en_US.UTF-8" or "en_US@euro"; the codeset and modifier name no language.
std::string_view without_codeset(std::string_view locale) {
  // npos is the largest value, so min picks the earlier mark, or keeps the whole name when neither
  // occurs.
  return locale.substr(0, std::min(locale.find('.'), locale.find('@')));
}

std::string_view language_of(std::string_view name) { return name.substr(0, name.find('_')); }

}  // namespace

std::vector<std::string> spell_checking_languages(const std::vector<std::string>& preferred, std::string_view locale) {
  std::vector<std::string> languages = preferred;
  const std::string_view own = without_codeset(locale);
  if (own.empty() || own == "C" || own == "POSIX") return languages;
  // Regions are ignored: a preferred "en_GB" covers the locale "en_US.UTF-8".
  const bool covered = std::any_of(preferred.begin(), preferred.end(),
                                   [&](const std::string& p) { return language_of(p) == language_of(own); });
  if (!covered) languages.emplace_back(own);
  return languages;
}

}  // namespace framework
