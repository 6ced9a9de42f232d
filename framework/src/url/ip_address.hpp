// IPv4 and IPv6 host addresses: the URL Standard's lenient parsers and canonical forms.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace framework::url_detail {

using Ipv6Address = std::array<std::uint16_t, 8>;

// True when the last dot-separated label (ignoring one final empty label) is a number,
// in which case the host must be read as an IPv4 address or be rejected.
bool ends_in_a_number(std::string_view host);

// One to four dot-separated numbers in decimal, octal ("0" prefix) or hexadecimal
// ("0x" prefix); the last one fills the remaining bytes.
Result<std::uint32_t> parse_ipv4(std::string_view input);
std::string serialize_ipv4(std::uint32_t address);

// The text between the brackets of an IPv6 host, with "::" and a dotted IPv4 tail.
Result<Ipv6Address> parse_ipv6(std::string_view input);
// Lower-case hex pieces, the first longest run of two or more zero pieces written "::".
std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace framework::url_detail
