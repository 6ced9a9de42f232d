/*
 * Builds the addresses asked for updates: a path template is joined to a server, the scheme is
 * checked, and placeholders are filled with the platform and the current version. Filling works on
 * the address as text and parses the result again, so a value that breaks the URL ends in a
 * failure.
 */
#include "framework/updater/endpoint.hpp"

#include <array>
#include <string>
#include <utility>

#include "messages.hpp"
#include "url/percent_encoding.hpp"

namespace framework::updater {
namespace {

// Goes on after the inserted text, so a value that itself contains `from` is not replaced again.
// `from` must not be empty.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

// Controls and non-ASCII bytes as in any URL, and "+", which a query would read as a space.
std::string encode_version(std::string_view version) {
  // "1.2.0+5" becomes "1.2.0%2B5".
  std::string out;
  for (const char c : version) {
    if (c == '+') {
      out += "%2B";
    } else {
      url_detail::percent_encode_append(out, static_cast<unsigned char>(c), url_detail::EncodeSet::c0_control);
    }
  }
  return out;
}

}  // namespace

// Plain joining of text: no slash is added or dropped between the two.
Result<Url> join_endpoint(const Url& server, std::string_view path_template) {
  return Url::parse(server.href() + std::string(path_template));
}

Result<void> check_endpoint_scheme(const Url& endpoint, bool allow_insecure) {
  if (!allow_insecure && endpoint.scheme() != "https") return fail(std::string(messages::kInsecureEndpoint));
  return success();
}

Result<Url> fill_endpoint(const Url& endpoint, const Platform& platform, std::string_view current_version) {
  // Kept in a local because `values` holds only views. The platform's fields go in as they are.
  const std::string version = encode_version(current_version);
  const std::array<std::pair<std::string_view, std::string_view>, 4> values{{
      {"target", platform.target},
      {"arch", platform.arch},
      {"bundle_type", platform.bundle_type},
      {"current_version", version},
  }};
  // The URL parser has already percent-encoded braces in the path, so those forms go first.
  std::string text = endpoint.href();
  for (const auto& [name, value] : values) replace_all(text, "%7B%7B" + std::string(name) + "%7D%7D", value);
  // Braces in a query are left unencoded by the parser, so they are matched here.
  for (const auto& [name, value] : values) replace_all(text, "{{" + std::string(name) + "}}", value);
  return Url::parse(text);
}

}  // namespace framework::updater
