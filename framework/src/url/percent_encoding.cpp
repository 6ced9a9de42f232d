/*
 * Looks up each byte in a 256-entry table of set memberships and writes it to the output either as
 * it is or as a "%XX" escape. The table is computed at compile time, so an encoding test at run
 * time is one index and one mask. The string overload of the encoder feeds its bytes one at a time
 * to the single-byte overload, which appends and never clears `out`. Decoding does not use the
 * table: it needs no set, since it undoes any well-formed escape.
 */
#include "percent_encoding.hpp"

#include <array>
#include <cstdint>

#include "ascii.hpp"

namespace framework::url_detail {
namespace {

// Seven sets take bits 0 to 6 of the byte; a ninth enumerator would shift out of it and come back
// as 0.
constexpr std::uint8_t bit(EncodeSet set) { return static_cast<std::uint8_t>(1U << static_cast<unsigned>(set)); }

// One bit per encode set for every byte value, built at compile time from the sets'
// definitions; each set but `fragment` extends the one before it.
constexpr std::array<std::uint8_t, 256> build_table() {
  std::array<std::uint8_t, 256> table{};
  const auto one_of = [](unsigned b, std::string_view chars) {
    return chars.find(static_cast<char>(b)) != std::string_view::npos;
  };
  for (unsigned b = 0; b < 256; ++b) {
    const bool c0 = b < 0x20 || b > 0x7E;
    const bool fragment = c0 || one_of(b, " \"<>`");
    // Starts again from c0 because `#` is added here while the backtick of `fragment` is not;
    // `path` brings the backtick back.
    const bool query = c0 || one_of(b, " \"#<>");
    const bool special_query = query || b == '\'';
    const bool path = query || one_of(b, "?^`{}");
    const bool userinfo = path || one_of(b, "/:;=@[\\]|");
    // "%" belongs to this set alone, so encoding with the others leaves existing escapes such as
    // "%20" untouched.
    const bool component = userinfo || one_of(b, "$%&+,");
    std::uint8_t bits = 0;
    if (c0) bits |= bit(EncodeSet::c0_control);
    if (fragment) bits |= bit(EncodeSet::fragment);
    if (query) bits |= bit(EncodeSet::query);
    if (special_query) bits |= bit(EncodeSet::special_query);
    if (path) bits |= bit(EncodeSet::path);
    if (userinfo) bits |= bit(EncodeSet::userinfo);
    if (component) bits |= bit(EncodeSet::component);
    table[b] = bits;
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kTable = build_table();
constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) { return (kTable[byte] & bit(set)) != 0; }

void percent_encode_append(std::string& out, unsigned char byte, EncodeSet set) {
  if (!in_encode_set(byte, set)) {
    out += static_cast<char>(byte);
    return;
  }
  out += '%';
  // High nibble first: 0xE9 gives 14 and 9, hence "%E9".
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

void percent_encode_append(std::string& out, std::string_view bytes, EncodeSet set) {
  for (char c : bytes) percent_encode_append(out, static_cast<unsigned char>(c), set);
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // The bound keeps both digits inside the input, so a trailing "%4" is copied as text. "%41"
    // gives 4 * 16 + 1 = 65, "A".
    if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) &&
        is_ascii_hex_digit(input[i + 2])) {
      out += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
      // Skipping the digits makes this a single pass: "%2541" becomes "%41" and is not decoded
      // again.
      i += 2;
    } else {
      out += input[i];
    }
  }
  return out;
}

}  // namespace framework::url_detail
