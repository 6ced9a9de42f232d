/*
 * Turns host text into the serialised form that a URL stores. Brackets select IPv6 first, whatever
 * the scheme; otherwise an opaque host is only checked and percent-encoded, while a domain is
 * decoded, converted to ASCII and then tested for being an IPv4 address. Failures from the address
 * and domain parsers are passed on unchanged.
 */
#include "host.hpp"

#include "framework/url.hpp"
#include "ip_address.hpp"
#include "percent_encoding.hpp"

namespace framework::url_detail {
namespace {

Result<std::string> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
      return fail("forbidden character in host");
    }
  }
  std::string out;
  percent_encode_append(out, input, EncodeSet::c0_control);
  return out;
}

}  // namespace

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(unsigned char c) {
  // A "%" still present after the one round of decoding is refused here, though an opaque host may
  // keep it: "%2541" decodes to "%41" and fails.
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

Result<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return fail("unclosed IPv6 address");
    Result<Ipv6Address> address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return address.failure();
    return "[" + serialize_ipv6(*address) + "]";
  }
  if (is_opaque) return parse_opaque_host(input);

  // domain_to_ascii also rejects forbidden domain code points and an empty result.
  Result<std::string> domain = domain_to_ascii(percent_decode(input), false);
  if (!domain) return domain;
  if (ends_in_a_number(*domain)) {
    Result<std::uint32_t> address = parse_ipv4(*domain);
    if (!address) return address.failure();
    return serialize_ipv4(*address);
  }
  return domain;
}

}  // namespace framework::url_detail
