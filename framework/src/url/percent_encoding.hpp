// Percent-encoding and decoding of UTF-8 bytes with the URL Standard's encode sets.
#pragma once

#include <string>
#include <string_view>

namespace framework::url_detail {

// Each set names the bytes that must be written as "%XX". Bytes 0x80 and above are in
// every set, so the UTF-8 form of any non-ASCII character is always encoded.
enum class EncodeSet {
  c0_control,     // controls, DEL and non-ASCII
  fragment,       // c0_control plus space " < > `
  query,          // c0_control plus space " # < >
  special_query,  // query plus '
  path,           // query plus ? ^ ` { }
  userinfo,       // path plus / : ; = @ [ \ ] |
  component,      // userinfo plus $ % & + ,
};

bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `byte` to `out`, as "%XX" (upper-case hex) when it is in `set`.
void percent_encode_append(std::string& out, unsigned char byte, EncodeSet set);
void percent_encode_append(std::string& out, std::string_view bytes, EncodeSet set);

// Replaces every "%" followed by two hex digits with the byte they stand for; any other
// "%" stays as it is. The result may not be valid UTF-8.
std::string percent_decode(std::string_view input);

}  // namespace framework::url_detail
