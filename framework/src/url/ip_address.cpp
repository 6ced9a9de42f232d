/*
 * Converts between host text and numeric addresses, in both directions. For IPv4, the host parser
 * asks ends_in_a_number first and calls parse_ipv4 when it says yes; both split on dots and share
 * one number parser. IPv6 parsing fills eight 16-bit pieces from left to right and moves the tail
 * into place once the size of a "::" gap is known. The serialisers give one spelling per address,
 * whichever way it was written.
 */
#include "ip_address.hpp"

#include <optional>
#include <vector>

#include "ascii.hpp"

namespace framework::url_detail {
namespace {

// Any part above 2^32 is rejected whatever its exact value, so parsing saturates here
// rather than overflowing on very long digit strings.
constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;

// Reads one part with its radix taken from the prefix: "0x1F" is 31, "017" is 15 and a lone "0" is
// decimal. A bare "0x" leaves no digits and counts as 0, while an empty part is no number.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  unsigned radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : part) {
    unsigned digit = 0;
    if (is_ascii_digit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = static_cast<unsigned>(hex_value(c));
    } else {
      return std::nullopt;
    }
    // Catches 8 and 9 in an octal part such as "09".
    if (digit >= radix) return std::nullopt;
    value = value * radix + digit;
    if (value > kSaturated) value = kSaturated;
  }
  return value;
}

// The result has at least one element, an empty one for empty text, so callers may use back() at
// once. The views point into the caller's text.
std::vector<std::string_view> split_on_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

}  // namespace

bool ends_in_a_number(std::string_view host) {
  std::vector<std::string_view> parts = split_on_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty()) {
    // A digits-only label counts even when it does not parse: "09" is bad octal, so parse_ipv4
    // then rejects the host instead of letting it pass as a domain.
    bool digits_only = true;
    for (char c : last) digits_only = digits_only && is_ascii_digit(c);
    if (digits_only) return true;
  }
  return parse_ipv4_number(last).has_value();
}

Result<std::uint32_t> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail("IPv4 address with more than four parts");
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    const std::optional<std::uint64_t> number = parse_ipv4_number(part);
    if (!number) return fail("IPv4 address with a part that is not a number");
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return fail("IPv4 address part out of range");
  }
  // The last number covers the bytes the earlier parts left over.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return fail("IPv4 address part out of range");
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFFU);
    if (shift != 0) out += '.';
  }
  return out;
}

Result<Ipv6Address> parse_ipv6(std::string_view input) {
  Ipv6Address address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const auto at = [&](std::size_t i) { return i < input.size() ? static_cast<unsigned char>(input[i]) : kEof; };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail("IPv6 address starting with a single \":\"");
    p += 2;
    // Piece 0 stays zero as part of the gap, and compress marks where the pieces after it begin:
    // for "::1" both become 1.
    compress = ++piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return fail("IPv6 address with too many pieces");
    if (at(p) == ':') {
      if (compress) return fail("IPv6 address with more than one \"::\"");
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four digits are taken; a fifth is then neither ":" nor the end and fails below as an
    // invalid character.
    while (length < 4 && is_ascii_hex_digit(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // A dotted IPv4 address fills the last two pieces.
      if (length == 0) return fail("IPv6 address with an empty IPv4 part");
      // The digits just read as hexadecimal are read again as decimal.
      p -= length;
      if (piece > 6) return fail("IPv6 address with too many pieces before its IPv4 part");
      int numbers_seen = 0;
      while (at(p) != kEof) {
        if (numbers_seen > 0) {
          if (at(p) != '.' || numbers_seen >= 4) return fail("invalid IPv4 part in an IPv6 address");
          ++p;
        }
        if (!is_ascii_digit(at(p))) return fail("invalid IPv4 part in an IPv6 address");
        std::optional<unsigned> ipv4_piece;
        while (is_ascii_digit(at(p))) {
          const auto digit = static_cast<unsigned>(at(p) - '0');
          if (!ipv4_piece) {
            ipv4_piece = digit;
          } else if (*ipv4_piece == 0) {
            // A lone 0 is fine, but a further digit after it fails, so octal-looking numbers are
            // refused here, unlike in parse_ipv4.
            return fail("IPv4 part of an IPv6 address with a leading zero");
          } else {
            *ipv4_piece = *ipv4_piece * 10 + digit;
          }
          if (*ipv4_piece > 255) return fail("IPv4 part of an IPv6 address out of range");
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return fail("IPv4 part of an IPv6 address with too few numbers");
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == kEof) return fail("IPv6 address ending with a single \":\"");
    } else if (at(p) != kEof) {
      return fail("invalid character in an IPv6 address");
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // Move the pieces after "::" to the end; zeros fill the gap.
    std::size_t swaps = piece - *compress;
    // For "::1" one piece follows the gap, so address[1] is swapped with the zero in address[7].
    // With nothing after the gap, as in "1::", no swap is made.
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail("IPv6 address with too few pieces");
  }
  return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  // Find the first longest run of at least two zero pieces.
  std::optional<std::size_t> compress;
  // Starting at 1 means that a single zero piece never sets compress; the strict comparison below
  // keeps the first of two equal runs.
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > best_length) {
      best_length = end - i;
      compress = i;
    }
    i = end;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < 8; ++i) {
    if (compress && i == *compress) {
      // The piece before the run has already written one ":", so a second completes the "::"; at
      // index 0 both are needed. 1:0:0:0:0:0:0:1 becomes "1::1".
      out += (i == 0) ? "::" : ":";
      // The loop's own increment covers the last zero of the run.
      i += best_length - 1;
      continue;
    }
    const unsigned piece = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xFU;
      if (digit != 0 || started || shift == 0) {
        out += kHex[digit];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  return out;
}

}  // namespace framework::url_detail
