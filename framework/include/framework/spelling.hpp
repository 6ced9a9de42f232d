// Which dictionaries the web views' spell checker uses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace framework {

// The languages to check, in order: `preferred` (dictionary names such as "fr_FR"), then the
// language of the user's `locale` ("en_US.UTF-8", "de_DE@euro") as "en_US" or "de_DE",
// unless one of `preferred` already is of that language ("fr_CA" beside "fr_FR") or the
// locale names none ("C", "POSIX", empty). Pure; any thread.
std::vector<std::string> spell_checking_languages(const std::vector<std::string>& preferred, std::string_view locale);

}  // namespace framework
