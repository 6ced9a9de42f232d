/*
 * Classifies UTF-8 sequence by sequence without ever reading past the end of the view. One
 * internal routine measures the sequence at an offset and reports its length as positive when well
 * formed and negative when not; validation, repair and decoding all step or stop by that sign.
 * Because the result is never zero, the loops that advance by it always end. Decoding the last
 * character walks back to a lead byte and then reuses the forward decoder.
 */
#include "framework/utf8.hpp"

namespace framework::utf8 {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `i`, or the length of its maximal
// ill-formed subpart negated (at least one byte is always consumed).
int sequence_length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned lead = byte(i);
  if (lead < 0x80) return 1;
  int needed = 0;
  // Range allowed for the next continuation byte; some lead bytes narrow it for the first one
  // only.
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    // A stray continuation byte, or a lead of 0xC0, 0xC1 or above 0xF4: one byte is consumed.
    return -1;
  }
  for (int k = 1; k <= needed; ++k) {
    const std::size_t at = i + static_cast<std::size_t>(k);
    // Cut off by the end of the text: E2 82 alone returns -2, so both bytes count as one
    // ill-formed part.
    if (at >= text.size()) return -k;
    const unsigned b = byte(at);
    // The offending byte is not consumed, as it may start a sequence itself: E2 41 returns -1 and
    // "A" is read next.
    if (b < low || b > high) return -k;
    low = 0x80;
    high = 0xBF;
  }
  return needed + 1;
}

}  // namespace

std::optional<CodePoint> decode_first(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const int length = sequence_length(text, 0);
  if (length < 0) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[0]);
  // The lead byte keeps 7, 5, 4 or 3 bits; each continuation byte 6.
  char32_t value = length == 1 ? lead : lead & (0x7Fu >> length);
  // For E2 82 AC the lead leaves 2, then 0x82, then 0x20AC.
  for (int k = 1; k < length; ++k) {
    value = (value << 6) | (static_cast<unsigned char>(text[static_cast<std::size_t>(k)]) & 0x3Fu);
  }
  return CodePoint{value, static_cast<std::size_t>(length)};
}

std::optional<CodePoint> decode_last(std::string_view text) {
  // A sequence is its lead byte and up to three continuation bytes.
  for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length) {
    const auto byte = static_cast<unsigned char>(text[text.size() - length]);
    if ((byte & 0xC0) == 0x80) continue;
    auto decoded = decode_first(text.substr(text.size() - length));
    // The sequence must reach exactly to the end: in "A" followed by 0x80 the lead is found two
    // bytes back but decodes to length 1, so there is no last character.
    if (decoded && decoded->length == length) return decoded;
    return std::nullopt;
  }
  return std::nullopt;
}

bool is_valid(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const int length = sequence_length(text, i);
    if (length < 0) return false;
    i += static_cast<std::size_t>(length);
  }
  return true;
}

std::string repair(std::string_view text) {
  std::string out;
  // A replacement takes three bytes, so a single bad byte grows the text by two; the spare room
  // covers four of them before the string must reallocate.
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    const int length = sequence_length(text, i);
    if (length > 0) {
      out.append(text.substr(i, static_cast<std::size_t>(length)));
      i += static_cast<std::size_t>(length);
    } else {
      out.append(kReplacement);
      i += static_cast<std::size_t>(-length);
    }
  }
  return out;
}

}  // namespace framework::utf8
