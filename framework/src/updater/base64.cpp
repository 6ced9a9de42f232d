#include "base64.hpp"

#include <array>
#include <cstdint>

#include "messages.hpp"

namespace framework::updater::detail {
namespace {

constexpr std::uint8_t kNotInAlphabet = 0xFF;

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kNotInAlphabet);
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}
constexpr auto kTable = make_table();

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  // Where the data symbols end and the padding begins; nothing but "=" may follow.
  std::size_t data_length = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool in_padding = i >= data_length;
    if (c == '=') {
      if (!in_padding) data_length = i;
      continue;
    }
    if (in_padding || kTable[c] == kNotInAlphabet) return fail(messages::invalid_base64_symbol(c, i));
  }
  const std::size_t padding = text.size() - data_length;
  const std::size_t tail = data_length % 4;
  if (tail == 1) return fail(messages::invalid_base64_length(text.size()));
  if (padding != (4 - tail) % 4) return fail(std::string(messages::kInvalidBase64Padding));

  // The bits of the last symbol that do not reach a whole byte must be zero, so that every
  // byte string has exactly one accepted encoding.
  if (tail != 0) {
    const std::size_t last = data_length - 1;
    const auto c = static_cast<unsigned char>(text[last]);
    const std::uint8_t unused_bits = tail == 2 ? 0x0F : 0x03;
    if ((kTable[c] & unused_bits) != 0) return fail(messages::invalid_base64_last_symbol(c, last));
  }

  std::string out;
  out.reserve(data_length / 4 * 3 + 2);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::size_t i = 0; i < data_length; ++i) {
    buffer = (buffer << 6) | kTable[static_cast<unsigned char>(text[i])];
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace framework::updater::detail
