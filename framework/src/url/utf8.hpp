// The parser's input must be well-formed UTF-8, as a string of Unicode scalar values is.
#pragma once

#include <string>
#include <string_view>

namespace framework::url_detail {

bool is_valid_utf8(std::string_view text);

// Replaces each ill-formed sequence (its maximal subpart) with U+FFFD, as a UTF-8
// decoder does.
std::string repair_utf8(std::string_view text);

}  // namespace framework::url_detail
