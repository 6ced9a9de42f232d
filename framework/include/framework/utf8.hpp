// UTF-8 as the Unicode standard defines it: the one decoder of the framework and of the
// application (overlong forms, surrogates and code points above U+10FFFF are ill-formed).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace framework::utf8 {

struct CodePoint {
  char32_t value;
  std::size_t length;  // in bytes
};

// The code point the well-formed sequence at the start (the end) of `text` encodes;
// nothing when the text is empty or its first (last) sequence is ill-formed.
std::optional<CodePoint> decode_first(std::string_view text);
std::optional<CodePoint> decode_last(std::string_view text);

bool is_valid(std::string_view text);

// Replaces each ill-formed sequence (its maximal subpart) with U+FFFD, as a decoder does.
std::string repair(std::string_view text);

}  // namespace framework::utf8
