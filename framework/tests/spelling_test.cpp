/*
 * Checks how the spell-checking list is made from preferred languages and a locale name. The
 * preferred ones keep their order, and the locale's language goes last, without codeset or
 * modifier, unless it is already there.
 */
#include "framework/spelling.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using framework::spell_checking_languages;
using Languages = std::vector<std::string>;

TEST(SpellCheckingLanguages, ThePreferredComeFirstThenTheUsersOwnLanguage) {
  const struct {
    const char* name;
    Languages preferred;
    const char* locale;
    // Only the part before the underscore decides whether a language is already there: de_AT adds
    // nothing after de_DE, even though de_DE is second in the list.
    Languages expected;
  } cases[] = {
      {"another language is added after", {"fr_FR"}, "en_US.UTF-8", {"fr_FR", "en_US"}},
      {"codeset and modifier dropped", {"fr_FR"}, "de_DE.ISO-8859-15@euro", {"fr_FR", "de_DE"}},
      {"a modifier without codeset", {"fr_FR"}, "ca_ES@valencia", {"fr_FR", "ca_ES"}},
      {"a bare language", {"fr_FR"}, "nl", {"fr_FR", "nl"}},
      {"the same language is not added twice", {"fr_FR"}, "fr_FR.UTF-8", {"fr_FR"}},
      {"nor in another country's form", {"fr_FR"}, "fr_CA.UTF-8", {"fr_FR"}},
      {"nor a bare form of it", {"fr_FR"}, "fr", {"fr_FR"}},
      {"the C locale names no language", {"fr_FR"}, "C.UTF-8", {"fr_FR"}},
      {"nor does POSIX", {"fr_FR"}, "POSIX", {"fr_FR"}},
      {"nor an empty locale", {"fr_FR"}, "", {"fr_FR"}},
      {"several preferred keep their order", {"fr_FR", "de_DE"}, "de_AT.UTF-8", {"fr_FR", "de_DE"}},
      {"no preferred: the user's language alone", {}, "it_IT.UTF-8", {"it_IT"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(spell_checking_languages(c.preferred, c.locale), c.expected) << c.name;
  }
}

}  // namespace
